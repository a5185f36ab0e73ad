#pragma once

#include <QWidget>

class QBoxLayout;
class QButtonGroup;
class QGroupBox;
class QTableView;
class Station;
class ConfigOperations;

// The tab "Конфигурирование": the local modem's settings with their read and write buttons on
// the left (`ConfigPanel`), the parameter list and the process grid on the right (`PanelRead`).
// It shows the models, hands the user's edits back to them and runs the operations.
class ConfigTab : public QWidget {
    Q_OBJECT
public:
    explicit ConfigTab(Station& station, QWidget* parent = nullptr);

private:
    using Operation = bool (ConfigOperations::*)();

    QWidget* buildSettings();
    QWidget* buildParameters();
    // A group box: its editors beside its "Прочитать" and "Записать" buttons.
    QGroupBox* settingGroup(const QString& title, QWidget* editors, const char* readName,
                            Operation read, const char* writeName, Operation write);
    QWidget* button(const QString& text, const char* name, Operation operation);
    void run(Operation operation);
    void readSelectedParameter();
    void showControl(const QString& control);
    void showProcesses();

    Station& station_;
    QButtonGroup* devIND_ = nullptr;
    QButtonGroup* rs485_ = nullptr;
    QTableView* values_ = nullptr;
};
