#pragma once

#include "devices/DeviceTable.h"
#include "tablefiles/TableFiles.h"
#include "tablefiles/TableWorkbook.h"
#include "tablefiles/XlsReader.h"

#include <QString>
#include <optional>
#include <tuple>
#include <vector>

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

namespace fuzzcheck {
inline auto visible(const DeviceRow& row) {
    return std::tuple(row.sn, row.mac, row.adr, row.alias, row.type);
}

// The rows but the empty ones at the end, which a file need not keep.
inline std::vector<DeviceRow> rowsWithData(const DeviceTable& table) {
    std::vector<DeviceRow> rows = table.rows();
    while (!rows.empty() && visible(rows.back()) == visible(DeviceRow{}))
        rows.pop_back();
    return rows;
}
} // namespace fuzzcheck

// A loaded table written back in its format reads again as the same rows: the corruption that
// no crash shows.
inline void CheckRoundTrip(const DeviceTable& table, TableFormat format) {
    QString error;
    const std::optional<QByteArray> bytes =
        TableFileBytes(table, format, QStringLiteral("fuzz"), u';', &error);
    if (!bytes) {
        if (error.isEmpty()) __builtin_trap(); // a table that does not fit is said so
        return;
    }
    QString reason;
    const std::optional<SheetCells> sheet = ReadTableSheet(*bytes, format, &reason);
    if (!sheet) __builtin_trap();
    DeviceTable again;
    if (!SheetToTable(again, *sheet, QStringLiteral("fuzz"), &error)) __builtin_trap();
    const std::vector<DeviceRow> before = fuzzcheck::rowsWithData(table);
    const std::vector<DeviceRow> after = fuzzcheck::rowsWithData(again);
    if (before.size() != after.size()) __builtin_trap();
    for (size_t i = 0; i < before.size(); ++i)
        if (fuzzcheck::visible(before[i]) != fuzzcheck::visible(after[i])) __builtin_trap();
}
