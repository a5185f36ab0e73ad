/*
 * The context menu of the device grid, offering network operations on the row under the current
 * cell. Before it is shown, prepare stores that row in row_ and enables the entries according to
 * OpenDevicePopup. A chosen entry then acts in one of three ways: a row operation uses the stored
 * row through onRow, switching bridge mode off needs just the station, and the configuration and
 * firmware entries open a window by name.
 */
#include "devices/gui/DeviceTablePopup.h"

#include "commands/NetworkOperations.h"
#include "devices/IndicatorItems.h"
#include "devices/gui/DeviceGridView.h"
#include "devices/gui/IndicatorDelegate.h"
#include "shell/Station.h"
#include "shell/gui/MenuHelpers.h"

#include <QStyle>

DeviceTablePopup::DeviceTablePopup(Station& station, DeviceGridView* grid)
    : QMenu(grid), station_(station), grid_(grid) {
    setObjectName(QStringLiteral("DeviceTablePopup"));
    using Image = IndicatorImage;
    // The entries wear the images their markers show in the indicator column.
    bridgeOn_ = entry("miBridgeOn", QStringLiteral("Включить режим моста"), Image::BridgeOn);
    bridgeOff_ = entry("miBridgeOff", QStringLiteral("Выключить режим моста"), Image::BridgeOff);
    addSeparator();
    config_ = entry("miConfig", QStringLiteral("Конфигурация"), Image::Configuration);
    addSeparator();
    neighbourhood_ = entry("miNetState", QStringLiteral("Сетевое окружение"), Image::Neighbourhood);
    leave_ = entry("miNetLeave", QStringLiteral("Исключить из сети"), Image::Exclusion);
    search_ = entry("miSearch", QStringLiteral("Поиск роутера в сети"), Image::Search);
    addSeparator();
    // This entry takes its icon from the widget style instead of an indicator image, so it is
    // built without entry().
    firmware_ =
        addAction(style()->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("Обновление ПО"));
    firmware_->setObjectName(QStringLiteral("miFirmware"));

    // DeviceRowTarget is evaluated when the entry is chosen, not when the menu opens, so it works
    // from the table as it is at that moment.
    onRow(bridgeOn_, [](Station& s, int row) { BridgeModeOn(s, DeviceRowTarget(s, row)); });
    connect(bridgeOff_, &QAction::triggered, this, [this] { BridgeModeOff(station_); });
    connect(config_, &QAction::triggered, this,
            [] { ShowSecondaryWindow(QStringLiteral("Form1")); });
    onRow(neighbourhood_,
          [](Station& s, int row) { RequestNeighbourhood(s, DeviceRowTarget(s, row)); });
    onRow(leave_, [](Station& s, int row) { ExcludeRouter(s, DeviceRowTarget(s, row)); });
    onRow(search_, [](Station& s, int row) { SearchRouter(s, DeviceRowTarget(s, row)); });
    connect(firmware_, &QAction::triggered, this,
            [] { ShowSecondaryWindow(QStringLiteral("FormBootloader")); });

    // The callback captures this menu, whose parent is the grid; its result passes on whether the
    // menu is to be shown for the current cell.
    InstallCellPopup(grid_, this, [this] { return prepare(); });
}

QAction* DeviceTablePopup::entry(const char* name, const QString& text, IndicatorImage image) {
    QAction* action = addAction(IndicatorIcon(image), text);
    action->setObjectName(QLatin1String(name));
    return action;
}

// The operation is copied into the connection because it runs after onRow has returned.
template <typename Operation> void DeviceTablePopup::onRow(QAction* action, Operation operation) {
    connect(action, &QAction::triggered, this, [this, operation] {
        // The row may have gone while the menu was open.
        if (row_ >= 0 && row_ < station_.table().rowCount()) operation(station_, row_);
    });
}

bool DeviceTablePopup::prepare() {
    // row_ must be set on each opening, since the entries read it later; a stale value would send
    // the operation to the row of an earlier menu.
    row_ = grid_->currentTableRow();
    const DevicePopupState state = OpenDevicePopup(station_, row_);
    bridgeOn_->setEnabled(state.bridgeOn);
    bridgeOff_->setEnabled(state.bridgeOff);
    config_->setEnabled(state.config);
    neighbourhood_->setEnabled(state.neighbourhood);
    leave_->setEnabled(state.leave);
    search_->setEnabled(state.search);
    firmware_->setEnabled(state.firmware);
    return state.shown;
}
