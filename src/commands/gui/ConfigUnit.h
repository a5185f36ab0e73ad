#pragma once

#include "base/ChannelList.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;
class ChannelCheckCombo;
class Station;

// The router configuration dialog "Конфигурация": the blocks ticked are sent to the router
// chosen in a table (SelectedSN). Created once; its fields keep their values between openings.
class TForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TForm1(Station& station, QWidget* parent = nullptr);

    // Shows the dialog centred on the main window, without blocking it.
    void showDialog();
    // Builds and sends the router configuration command; true when a frame was sent.
    bool Device_Config();
    // The channel mask of the ticked channels, also shown in LChList.
    quint32 CountChList();

private:
    void bDeviceConfigClick();
    void markFocusedRow();

    Station& station_;
    std::vector<ChannelItem> channels_;
    QCheckBox* cbRS_;
    QWidget* rsGroup_;
    QComboBox* cbRate_;
    QComboBox* cbData_;
    QComboBox* cbParity_;
    QComboBox* cbStop_;
    QSpinBox* cbTout_;
    QCheckBox* cbChList_;
    ChannelCheckCombo* cbChaList_;
    QLabel* LChList_;
    QCheckBox* cbPAN_;
    QLineEdit* cPAN_;
};
