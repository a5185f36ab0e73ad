#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QSplitter;
class QTabWidget;
class Station;
class LogView;
class SettingsPanel;
class Survey;

// The main window "RF демон ": toolbars, the three work tabs and the bottom panel with the
// indicators and the log. It shows the station; all state lives there.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(Station& station, QWidget* parent = nullptr);
    ~TfrmMain() override;

    LogView* logView() const { return logView_; }

    // Keeps the controls in step with the link's state.
    void ALUpdate();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbars();
    QWidget* buildIndicatorsPage();
    QAction* addAction(QToolBar* bar, const char* name, const QString& text, const QString& hint,
                       int icon);
    void FormCloseQuery();
    void FormClose();
    void applyValListWidths();
    void AExit();
    void Start_serverClick();
    void selectDeviceRow(const QString& sn);
    // Selects the node's device-table row without leaving the page shown; false without one.
    bool markDeviceRow(const QString& sn);
    QString windowStateFile() const;

    Station& station_;
    QTabWidget* pages_ = nullptr;
    QTabWidget* bottomPages_ = nullptr;
    QSplitter* split_ = nullptr;
    LogView* logView_ = nullptr;
    QList<QAction*> whileStarted_;
    QAction* start_ = nullptr;
    QAction* transparent_ = nullptr;
    SettingsPanel* settingsPanel_ = nullptr;
    QLabel* linkState_ = nullptr;
    Survey* survey_ = nullptr;
};
