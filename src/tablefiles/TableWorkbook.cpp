/*
 * Moves rows between a DeviceTable and sheet cells, and words failures as Russian messages that
 * name the file. Loading checks the sheet for too many empty rows, fills a separate vector of rows
 * and only then hands it to the table, so a failed load leaves the table as it was. Saving runs
 * the other way: limits are checked first, then rows become variants, then workbook bytes, then a
 * file. The row limit and the exact-number limit are parameters of the shared helpers, so these
 * are not tied to the .xls format.
 */
#include "tablefiles/TableWorkbook.h"

#include "base/FileBytes.h"
#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsWriter.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Whole numbers up to 2^53 are exact as spreadsheet numbers; larger addresses go as text.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;
// Empty rows a sheet may bring: each costs a table row, so a small file that names a far row
// must not make a table of a million.
constexpr int kMaxEmptyRows = 10000;

// The file row (1 for the header) at which the sheet's empty rows pass kMaxEmptyRows, if they
// do. Cells come in row order.
std::optional<int> rowPastEmptyLimit(const SheetCells& sheet) {
    int empty = 0;
    int lastFilled = 0; // sheet rows; 0 is the header
    const auto gapTo = [&](int row) -> std::optional<int> {
        const int gap = std::max(row - lastFilled - 1, 0);
        // Example: lastFilled = 4, empty = 9998 and a cell in row 10 give a gap of 5 (rows 5 to
        // 9). Two more empty rows are allowed, 5 and 6, so row 7 passes the limit, and 4 + 1 + 2 +
        // 1 = 8 is its number in the file.
        if (empty + gap > kMaxEmptyRows) return lastFilled + 1 + (kMaxEmptyRows - empty) + 1;
        empty += gap;
        lastFilled = row;
        return std::nullopt;
    };
    for (const SheetCell& cell : sheet.cells)
        if (cell.row > lastFilled)
            if (const auto past = gapTo(cell.row)) return past;
    // Empty rows after the last cell count as well: sheet.rows is one past the last row, just as
    // the row of a next cell would be. An empty sheet gives a gap of 0.
    return gapTo(sheet.rows);
}

// Gives a single letter, so the column must lie within 0 to 25.
QString columnName(int column) {
    return QString(QChar(u'A' + column));
}

} // namespace

QString TableLoadError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось загрузить таблицу соответствия из файла \"%1\": %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString TableSaveError(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось сохранить таблицу соответствия в файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

bool CheckTableFits(const DeviceTable& table, int maxRows, const QString& path, QString* error) {
    // The captions take one row: with maxRows = 65536 a table of 65535 rows fits. A longer one is
    // refused here, because BuildXlsWorkbook would drop the extra rows without a word.
    if (table.rowCount() > maxRows - 1) {
        *error = TableSaveError(path, QStringLiteral("в файле .%1 помещается не больше %2 строк")
                                          .arg(QFileInfo(path).suffix().toLower())
                                          .arg(maxRows - 1));
        return false;
    }
    for (int r = 0; r < table.rowCount(); ++r) {
        // The address column needs no check: TableSheetRows writes it as a number or as a short
        // decimal text.
        for (int c : {tcSN, tcMAC, tcDevAlias, tcType}) {
            if (table.data(table.index(r, c), Qt::EditRole).toString().size() <= kXlsMaxText)
                continue;
            *error = TableSaveError(path, QStringLiteral("в ячейке %1%2 текст длиннее %3 знаков")
                                              .arg(columnName(c))
                                              .arg(r + 2)
                                              .arg(kXlsMaxText));
            return false;
        }
    }
    return true;
}

SheetRows TableSheetRows(const DeviceTable& table, qint64 exactLimit) {
    SheetRows sheet;
    sheet.reserve(size_t(table.rowCount()) + 1);
    sheet.emplace_back(device_texts::kCaptions.begin(), device_texts::kCaptions.end());
    for (const DeviceRow& row : table.rows()) {
        // Stays invalid when the row has no address, and BuildXlsWorkbook writes no record for
        // such a cell.
        QVariant adr;
        if (row.adr)
            adr = *row.adr > -exactLimit && *row.adr < exactLimit
                      ? QVariant(double(*row.adr))
                      : QVariant(QString::number(*row.adr));
        // Values and captions are tied by position alone, so this order has to match kCaptions.
        sheet.push_back({row.sn, row.mac, adr, row.alias, row.type});
    }
    return sheet;
}

bool WriteTableFile(const QString& path, const QByteArray& bytes, QString* error) {
    QString reason;
    if (WriteWholeFile(path, bytes, &reason)) return true;
    *error = TableSaveError(path, reason);
    return false;
}

bool SheetToTable(DeviceTable& AGrid, const SheetCells& sheet, const QString& source,
                  QString* error) {
    // Comes before the rows are allocated, so a sheet that merely claims a far last row is refused
    // while it still costs nothing.
    if (const std::optional<int> row = rowPastEmptyLimit(sheet)) {
        *error = TableLoadError(source, QStringLiteral("в листе больше %1 пустых строк (строка %2)")
                                            .arg(kMaxEmptyRows)
                                            .arg(*row));
        return false;
    }
    // Rows that stay keep the columns the sheet does not provide; its own columns start empty.
    const int count = std::max(sheet.rows - 1, 0);
    // Works on a copy. With 5 table rows and a sheet of 3 rows (header and 2 devices) the first 2
    // are copied; with a sheet of 9 rows all 5 are, and resize adds 3 new ones.
    std::vector<DeviceRow> rows(
        AGrid.rows().begin(), AGrid.rows().begin() + std::min<qsizetype>(count, AGrid.rowCount()));
    // sheet.cells lists only filled cells, so without this clearing a blank cell in the sheet
    // would leave the old value in place.
    for (DeviceRow& row : rows)
        for (int c = 0; c < sheet.columns; ++c)
            StoreCell(row, c, QVariant());
    rows.resize(size_t(count));
    for (const SheetCell& cell : sheet.cells) {
        // Row 0 is the header, so sheet row n goes to rows[n - 1]. The index stays in range as
        // long as sheet.rows reaches past every cell, which the readers see to.
        if (cell.row == 0 || StoreCell(rows[size_t(cell.row - 1)], cell.column, cell.value))
            continue;
        *error = TableLoadError(source, QStringLiteral("в ячейке %1%2 значение \"%3\" не является "
                                                       "целым числом")
                                            .arg(columnName(cell.column))
                                            .arg(cell.row + 1)
                                            .arg(cell.value.toString()));
        return false;
    }
    // The table is first touched here, after every cell was accepted. RefillSNChoices comes second
    // so that it runs with the new rows in place.
    AGrid.setRows(std::move(rows));
    AGrid.RefillSNChoices();
    return true;
}

bool Xls_To_cxGrid(DeviceTable& AGrid, const QString& AXLSFile, QString* error) {
    QString reason;
    // The column limit keeps cells to the right of the device columns from reaching StoreCell.
    const auto sheet = ReadFirstWorksheet(AXLSFile, kDeviceColumnCount, &reason);
    if (!sheet) {
        *error = TableLoadError(AXLSFile, reason);
        return false;
    }
    return SheetToTable(AGrid, *sheet, AXLSFile, error);
}

std::optional<QByteArray> XlsTableBytes(const DeviceTable& table, const QString& path,
                                        QString* error) {
    if (!CheckTableFits(table, kXlsMaxRows, path, error)) return std::nullopt;
    return BuildXlsWorkbook(TableSheetRows(table, kExactDoubleLimit));
}

bool SaveTableToXls(const DeviceTable& table, const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = XlsTableBytes(table, path, error);
    return bytes && WriteTableFile(path, *bytes, error);
}
