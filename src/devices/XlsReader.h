#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// The used block of a worksheet, row-major, from cell A1 to its last used row and column.
// Cells are empty QVariants, numbers (double) or texts.
struct SheetCells {
    int rows = 0;
    int columns = 0;     // columns actually kept (at most the reader's limit)
    int usedColumns = 0; // columns the sheet uses
    std::vector<QVariant> cells;

    const QVariant& at(int row, int column) const { return cells[size_t(row * columns + column)]; }
};

// Reads the first worksheet of an Excel 97-2003 workbook, keeping at most maxColumns columns.
// On failure: nothing, and the reason in Russian in *reason.
std::optional<SheetCells> ReadFirstWorksheet(const QString& path, int maxColumns, QString* reason);
