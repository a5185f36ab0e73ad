#pragma once

#include <QWidget>

struct AnswerModels;

// The tab "Настройка и диагностика радиосети": the coordinator's address table and the page
// "Сетевое окружение" with the last neighbourhood report.
class NetTab : public QWidget {
    Q_OBJECT
public:
    explicit NetTab(AnswerModels& models, QWidget* parent = nullptr);

private:
    QWidget* buildAddressTable();
    QWidget* buildNetInfo();
    void showNode();

    AnswerModels& models_;
};
