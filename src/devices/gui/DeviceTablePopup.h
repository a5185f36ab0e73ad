#pragma once

#include <QMenu>

class DeviceGridView;
enum class IndicatorImage;
class Station;

// The device table's popup menu: bridge mode, configuration, neighbourhood, exclusion, search
// and the firmware update for the focused row. It opens on a right click on a cell.
class DeviceTablePopup : public QMenu {
    Q_OBJECT
public:
    DeviceTablePopup(Station& station, DeviceGridView* grid);

    // Sets the entries for the focused row; false when the menu must not open.
    bool prepare();

private:
    QAction* entry(const char* name, const QString& text, IndicatorImage image);
    // Runs an operation on the row the menu was opened on.
    template <typename Operation> void onRow(QAction* action, Operation operation);

    Station& station_;
    DeviceGridView* grid_;
    int row_ = -1;
    QAction* bridgeOn_;
    QAction* bridgeOff_;
    QAction* config_;
    QAction* neighbourhood_;
    QAction* leave_;
    QAction* search_;
    QAction* firmware_;
};
