#pragma once

#include <QWidget>

struct AnswerModels;
class Station;

// The tab "Настройка и диагностика радиосети": the coordinator's address table and the page
// "Сетевое окружение" with the last neighbourhood report.
class NetTab : public QWidget {
    Q_OBJECT
public:
    explicit NetTab(Station& station, QWidget* parent = nullptr);

private:
    QWidget* buildNetInfo();
    void showNode();

    Station& station_;
    AnswerModels& models_;
};
