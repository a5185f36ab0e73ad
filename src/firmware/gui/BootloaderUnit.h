#pragma once

#include "firmware/BootloaderProcedure.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class Station;

// The firmware update window "Обновление ПО": shows the update procedure, its logs and its
// progress; the procedure itself lives in the core.
class TFormBootloader : public QWidget {
    Q_OBJECT
public:
    explicit TFormBootloader(Station& station, QWidget* parent = nullptr);

    BootloaderProcedure& procedure() { return procedure_; }
    // Shows the window centred on its parent.
    void showCentred();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* addButton(QWidget* panel, const char* name, const QString& text, bool wrapped = true);
    void OpenClick();
    void updateEnabled();
    void showProgress();

    Station& station_;
    BootloaderProcedure procedure_;
    QLineEdit* eBootloaderFile_ = nullptr;
    QPlainTextEdit* BootLoaderLog_ = nullptr;
    QPlainTextEdit* BootLoaderDebugLog_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* BootloaderProgressBar_ = nullptr;
    QAction* open_ = nullptr;
    QAction* modeOn_ = nullptr;
    QAction* sendData_ = nullptr;
    QAction* reset_ = nullptr;
};
