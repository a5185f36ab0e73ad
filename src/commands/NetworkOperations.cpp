/*
 * Carries out the modem operations offered by the popups and the confirmed commands. A table row
 * or record is first turned into an OperationTarget, whose serial number or MAC digits go to a
 * builder in Commands. When the frame was sent, the target's device-table row gets a marker for
 * the kind of command; bridge mode on marks by a rule of its own. The popup functions decide
 * whether a menu may open and store the chosen serial number in the shared SelectedSN field.
 */
#include "commands/NetworkOperations.h"

#include "commands/Commands.h"
#include "devices/DeviceTexts.h"
#include "shell/Station.h"

namespace {
// Row markers of the operations: the kind of command sent, outcome still open.
constexpr int kBridgeMarker = 0x10;
constexpr int kNeighbourhoodMarker = 0x30;
constexpr int kLeaveMarker = 0x40;
constexpr int kSearchMarker = 0x50;

const QString kSeveralCoordinators =
    QStringLiteral("Невозможно сформировать команду. В таблице соответствия более 1 координатора");
const QString kSeveralCoordinatorsBox =
    QStringLiteral("Невозможно сформировать команду. В таблице соответствия более 1  координатора");
const QString kNoCoordinator = QStringLiteral(
    "Невозможно сформировать команду. В таблице соответствия нет серийного номера координатора");

constexpr int kMacGroups = 8;
constexpr int kMacFirstDigit = 3; // after "0x "
constexpr int kMacGroupWidth = 3; // two digits and a blank

// Marks the target's device-table row after its command went out, unless it is in bridge mode.
void markSent(Station& station, const OperationTarget& target, int marker) {
    DeviceTable& table = station.table();
    // Targets from the address table carry row -1 and stop here, as does a row number beyond the
    // end of the table.
    if (target.row < 0 || target.row >= table.rowCount()) return;
    if (table.RowMarker(target.row) != kBridgeModeOn) table.SetRowMarker(target.row, marker);
}

// Link stopped, or a survey running: neither popup opens.
bool popupRefused(Station& station) {
    return !station.fields().b_start || station.fields().SurveyRunning;
}
} // namespace

QString MacDigitsFromText(const QString& macText) {
    QString digits;
    // Group k starts at character 3 + 3k, so the first is at 3 and the last at 24. Reading past
    // the end adds nothing: "0x 00 11" gives "0011". The prefix and the blanks are skipped
    // unchecked.
    for (int k = 0; k < kMacGroups; ++k)
        digits += macText.mid(kMacFirstDigit + k * kMacGroupWidth, 2);
    return digits;
}

OperationTarget DeviceRowTarget(Station& station, int row) {
    // The row must exist, since it is used without a range check.
    const DeviceRow& r = station.table().row(row);
    return {r.sn, MacDigitsFromText(r.mac), row};
}

OperationTarget AddressRecordTarget(Station& station, int record) {
    const InfoRecord& r = station.models().infoTable.record(record);
    // The record's MAC is passed on as stored, without the digit extraction a device-table row
    // needs. Row -1 keeps the operations from marking a device-table row.
    return {r.sn, r.mac, -1};
}

DevicePopupState OpenDevicePopup(Station& station, int row) {
    DevicePopupState state;
    // A refusal returns the default state with shown false and leaves SelectedSN as it was.
    if (popupRefused(station) || row < 0 || row >= station.table().rowCount()) return state;
    const DeviceRow& r = station.table().row(row);
    // Whatever is not typed as coordinator is treated as a router.
    const bool router = r.type != device_texts::kCoordinator;
    // In transparent mode a router row keeps the two bridge entries, and a coordinator row keeps
    // bridge off and firmware.
    const bool plain = !station.global().TransparentMode;
    state.shown = true;
    state.bridgeOn = router;
    state.bridgeOff = true;
    state.config = router && plain;
    state.neighbourhood = plain;
    state.leave = router && plain;
    state.search = router && plain;
    state.firmware = !router;
    station.fields().SelectedSN = r.sn;
    return state;
}

bool OpenAddressPopup(Station& station, int record) {
    if (popupRefused(station) || record < 0 || record >= station.models().infoTable.rowCount())
        return false;
    station.fields().SelectedSN = station.models().infoTable.record(record).sn;
    return true;
}

bool BridgeModeOn(Station& station, const OperationTarget& router) {
    // With several coordinator rows the last one is taken; unlike a restart, bridge mode does not
    // insist on there being exactly one.
    const QString coordinator = station.table().FindCoordinatorSN(DeviceTable::Pick::Last);
    const bool sent = Commands(station).BridgeMode(true, router.sn, coordinator);
    // Marked even when the builder refused equal numbers: only empty ones keep the marker.
    if (!router.sn.isEmpty() && !coordinator.isEmpty() && router.row >= 0)
        station.table().SetRowMarker(router.row, kBridgeMarker);
    return sent;
}

bool BridgeModeOff(Station& station) {
    const QString coordinator = station.table().FindCoordinatorSN(DeviceTable::Pick::Last);
    // The coordinator's own number fills the router's place too, so switching off needs no target.
    return Commands(station).BridgeMode(false, coordinator, coordinator);
}

bool RequestNeighbourhood(Station& station, const OperationTarget& node) {
    const bool sent = Commands(station).Device_State(node.sn);
    // The marker follows a successful send, so a refused request leaves the row's earlier marker
    // in place.
    if (sent) markSent(station, node, kNeighbourhoodMarker);
    return sent;
}

bool ExcludeRouter(Station& station, const OperationTarget& router) {
    const bool sent = Commands(station).Net_Leave(router.sn);
    if (sent) markSent(station, router, kLeaveMarker);
    return sent;
}

bool SearchRouter(Station& station, const OperationTarget& router) {
    // Goes by MAC digits, not by serial number, so the target has to come from a source that fills
    // macDigits.
    const bool sent = Commands(station).Device_Search(router.macDigits);
    if (sent) markSent(station, router, kSearchMarker);
    return sent;
}

bool CoordinatorRestart(Station& station, bool keepState) {
    const DeviceTable& table = station.table();
    const int coordinators = table.CountCoordinators();
    // Exactly one coordinator row is required, because the restart is addressed by that row's
    // serial number. Zero rows and several rows get different messages.
    if (coordinators != 1) {
        // The message box of the several-rows refusal has two blanks before its last word.
        const QString log = coordinators > 1 ? kSeveralCoordinators : kNoCoordinator;
        const QString box = coordinators > 1 ? kSeveralCoordinatorsBox : kNoCoordinator;
        station.LogPrint(u' ' + log);
        station.prompts().showMessage(box);
        return false;
    }
    // The count is 1 here, so First and Last would find the same row.
    return Commands(station).CoordRestart(table.FindCoordinatorSN(DeviceTable::Pick::First),
                                          keepState);
}
