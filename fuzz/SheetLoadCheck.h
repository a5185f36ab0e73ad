#pragma once

#include "devices/DeviceTable.h"
#include "tablefiles/TableWorkbook.h"
#include "tablefiles/XlsReader.h"

#include <QString>
#include <optional>

// What every table file's reader must do with any bytes: a refusal says why, and a sheet it
// gives loads into a table, or fails with a reason and keeps the table as it was. Sheets of
// more rows than `rowsLimit` are not loaded: that would spend the run on making empty rows,
// which any small sheet's load covers as well. True when the sheet loaded into `table`.
inline bool CheckSheetLoad(DeviceTable& table, const std::optional<SheetCells>& sheet,
                           const QString& reason, const QString& name, int rowsLimit) {
    if (!sheet) {
        if (reason.isEmpty()) __builtin_trap(); // a refusal must say why
        return false;
    }
    if (sheet->rows > rowsLimit) return false;
    table.setRows(std::vector<DeviceRow>(3));
    QString error;
    if (!SheetToTable(table, *sheet, name, &error)) {
        if (error.isEmpty() || table.rowCount() != 3) __builtin_trap(); // explained, table kept
        return false;
    }
    return true;
}
