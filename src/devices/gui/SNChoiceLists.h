#pragma once

class DeviceTable;
class QWidget;

// The serial-number choice lists cSN, cSN2, cNetSN and eRestartSN: hidden combo boxes under
// `parent` that follow the table's choices, which only the spreadsheet load refills. No
// operation reads them: the coordinator and the routers are always taken from the table.
void AddSNChoiceLists(QWidget* parent, DeviceTable& table);
