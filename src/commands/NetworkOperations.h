#pragma once

#include <QString>

class Station;

// The modem a network operation addresses: its serial number and MAC digits, and the
// device-table row it was chosen in (-1 when chosen elsewhere). Only device-table rows get
// row markers.
struct OperationTarget {
    QString sn;
    QString macDigits; // 16 hexadecimal digits, or fewer when the MAC text was short
    int row = -1;
};

// The target of a device-table row, and of an address-table record (stored values).
OperationTarget DeviceRowTarget(Station& station, int row);
OperationTarget AddressRecordTarget(Station& station, int record);

// Which entries of the device-table popup are enabled as it opens.
struct DevicePopupState {
    bool shown = false; // false: the menu does not open at all
    bool bridgeOn = false;
    bool bridgeOff = false;
    bool config = false;
    bool neighbourhood = false;
    bool leave = false;
    bool search = false;
    bool firmware = false;

    bool operator==(const DevicePopupState&) const = default;
};

// Opening the device-table popup on a table row (-1 for the new-row line): no menu while the
// link is stopped or a survey runs; otherwise the enabled entries, and SelectedSN is the row's.
DevicePopupState OpenDevicePopup(Station& station, int row);
// Opening the address-table popup on a record: the same refusals; SelectedSN is the record's
// stored serial number. Every entry is enabled.
bool OpenAddressPopup(Station& station, int record);

// Each operation returns whether its frame was sent; refusals are logged by the builders.
// Bridge mode on for the target router, towards the last coordinator row.
bool BridgeModeOn(Station& station, const OperationTarget& router);
// Bridge mode off: the last coordinator row's serial number in both places.
bool BridgeModeOff(Station& station);
// The node collects its neighbourhood (Device_State).
bool RequestNeighbourhood(Station& station, const OperationTarget& node);
// The router leaves the network (Net_Leave).
bool ExcludeRouter(Station& station, const OperationTarget& router);
// The coordinator searches for the router's MAC address (Device_Search).
bool SearchRouter(Station& station, const OperationTarget& router);
// Restarts the coordinator of the only coordinator row, keeping or clearing the network state.
// Several or no coordinator rows: the refusal is logged and shown, nothing is sent.
bool CoordinatorRestart(Station& station, bool keepState);

// The digits of a MAC text "0x 00 11 ...": the two digits of each of the eight groups in
// order. A shorter text gives fewer digits.
QString MacDigitsFromText(const QString& macText);
