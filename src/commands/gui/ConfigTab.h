#pragma once

#include <QWidget>

struct AnswerModels;
class QButtonGroup;

// The tab "Конфигурирование": the local modem's settings on the left, the parameter list and
// the process grid on the right. It shows the models and hands the user's edits back to them.
class ConfigTab : public QWidget {
    Q_OBJECT
public:
    explicit ConfigTab(AnswerModels& models, QWidget* parent = nullptr);

private:
    QWidget* buildSettings();
    QWidget* buildParameters();
    void showControl(const QString& control);
    void showProcesses();

    AnswerModels& models_;
    QButtonGroup* devIND_ = nullptr;
    QButtonGroup* rs485_ = nullptr;
};
