#pragma once

#include "inbound/InfoTable.h"
#include "inbound/KeyValueList.h"
#include "inbound/LocalConfig.h"
#include "inbound/NetInfoPage.h"

// The models the management answers fill: the parameter list `ValList`, the configuration
// tab's values, the process grid, the address table and the neighbourhood page.
struct AnswerModels {
    AnswerModels();

    KeyValueList ValList;
    LocalConfig config;
    KeyValueList processes; // rows of the vertical grid cxVerticalGrid1, named dfs...
    InfoTable infoTable;
    NetInfoPage netInfo;
};

// Rows of `ValList`, numbered as the read commands 1 to 13 that fill them.
enum ValListRow {
    kDeviceTypeRow = 1,
    kMacRow,
    kSerialRow,
    kFirmwareRow,
    kIdentifierRow,
    kChannelRow,
    kNetworkAddressRow,
    kParentAddressRow,
    kExtendedPanRow,
    kParentMacRow,
    kNetworkStatusRow,
    kNeighbourCountRow,
    kBlockedListRow,
};

inline QString UndefinedText() {
    return QStringLiteral("не определено");
}
