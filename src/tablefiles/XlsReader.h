#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

struct SheetCell {
    int row;
    int column;
    QVariant value; // empty, a number (double) or a text
};

// The used block of a worksheet from cell A1 to its last used row and column, and the cells in
// it that hold something, in row-major order, one per position.
struct SheetCells {
    int rows = 0;
    int columns = 0;     // columns actually kept (at most the reader's limit)
    int usedColumns = 0; // columns the sheet uses
    std::vector<SheetCell> cells;

    // Empty where the sheet holds nothing.
    QVariant at(int row, int column) const;
};

// Puts cells in row-major order, a cell written twice keeping its last value. Cells already so,
// each once (as writers put them), are left as they stand after one pass.
void OrderSheetCells(std::vector<SheetCell>& cells);

// Reads the first worksheet of an Excel 97-2003 workbook, keeping at most maxColumns columns.
// On failure: nothing, and the reason in Russian in *reason.
std::optional<SheetCells> ReadFirstWorksheet(const QString& path, int maxColumns, QString* reason);
// The same over the bytes of a workbook file already read.
std::optional<SheetCells> ReadFirstWorksheet(const QByteArray& file, int maxColumns,
                                             QString* reason);
