#pragma once

#include <QString>

class DeviceTable;
struct SheetCells;

// Loads the first worksheet of the workbook AXLSFile into the table: row 1 is skipped, columns
// A to G go to the items of the same position. The table changes only when the whole sheet was
// read; otherwise it stays as it was and *error names the file and the reason.
bool Xls_To_cxGrid(DeviceTable& AGrid, const QString& AXLSFile, QString* error);
// The same from a sheet already read; `source` names it in the error.
bool SheetToTable(DeviceTable& AGrid, const SheetCells& sheet, const QString& source,
                  QString* error);

// Writes the visible columns with their captions to an .xls workbook, replacing the file only
// when the whole workbook was written.
bool SaveTableToXls(const DeviceTable& table, const QString& path, QString* error);
