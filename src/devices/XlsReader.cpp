/*
 * Reads the first sheet of an .xls workbook into memory through FreeXL. ReadFirstWorksheet checks
 * the path, opens the workbook, turns away protected and empty ones, bounds the sheet's size and
 * then copies it cell by cell, with cellValue converting each library cell to a QVariant. A
 * failure at any step returns std::nullopt with a text in *reason, so the caller gets a whole
 * sheet or nothing.
 */
#include "devices/XlsReader.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>
#include <memory>

namespace {
// The largest sheet an .xls workbook can hold.
constexpr unsigned kMaxRows = 65536;
constexpr unsigned kMaxColumns = 256;

QString openFailure(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("файл не найден или недоступен");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("файл не является книгой Excel 97-2003 (.xls)");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("недостаточно памяти");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("в файле нет книги Excel");
    default:
        return QStringLiteral("файл повреждён или записан в неподдерживаемом формате (код %1)")
            .arg(code);
    }
}

// Integers stay qint64 and dates stay the text FreeXL formats, so neither becomes a double.
// fromUtf8 copies the bytes, which lets the result outlive the workbook handle. An empty cell,
// like any type not listed, becomes an invalid QVariant.
QVariant cellValue(const FreeXL_CellValue& cell) {
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QVariant(qint64(cell.value.int_value));
    case FREEXL_CELL_DOUBLE:
        return QVariant(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QVariant(QString::fromUtf8(cell.value.text_value))
                                     : QVariant(QString());
    default:
        return {};
    }
}

struct HandleCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using Workbook = std::unique_ptr<const void, HandleCloser>;
} // namespace

std::optional<SheetCells> ReadFirstWorksheet(const QString& path, int maxColumns, QString* reason) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        *reason = QStringLiteral("файл не найден");
        return std::nullopt;
    }
    if (!info.isReadable()) {
        *reason = QStringLiteral("нет доступа к файлу");
        return std::nullopt;
    }
    const void* raw = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &raw);
    // The handle gets its owner before the result is tested, so whatever a failed open left behind
    // is closed too; a null handle is skipped by unique_ptr.
    const Workbook book(raw);
    if (opened != FREEXL_OK) {
        *reason = openFailure(opened);
        return std::nullopt;
    }
    unsigned int value = 0;
    if (freexl_get_info(book.get(), FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
        value == FREEXL_BIFF_OBFUSCATED) {
        *reason = QStringLiteral("книга защищена паролем");
        return std::nullopt;
    }
    // The dimension and cell calls below work on the selected sheet, so the selection must come
    // first.
    if (freexl_get_info(book.get(), FREEXL_BIFF_SHEET_COUNT, &value) != FREEXL_OK || value == 0 ||
        freexl_select_active_worksheet(book.get(), 0) != FREEXL_OK) {
        *reason = QStringLiteral("в книге нет листов");
        return std::nullopt;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(book.get(), &rows, &columns) != FREEXL_OK) {
        *reason = openFailure(FREEXL_CRAFTED_FILE);
        return std::nullopt;
    }
    // With these limits the largest index product is 65536 * 256 = 16777216, so the int arithmetic
    // on rows and columns below cannot overflow.
    if (rows > kMaxRows || columns > kMaxColumns) {
        *reason = openFailure(FREEXL_CRAFTED_FILE);
        return std::nullopt;
    }
    SheetCells sheet;
    sheet.rows = int(rows);
    sheet.usedColumns = columns;
    // A sheet using 12 columns read with maxColumns 7 keeps 7 per row, while usedColumns still
    // tells the caller 12.
    sheet.columns = std::min<int>(columns, maxColumns);
    sheet.cells.resize(size_t(sheet.rows) * size_t(sheet.columns));
    for (int r = 0; r < sheet.rows; ++r) {
        for (int c = 0; c < sheet.columns; ++c) {
            FreeXL_CellValue cell{};
            const int got =
                freexl_get_cell_value(book.get(), unsigned(r), (unsigned short)(c), &cell);
            if (got != FREEXL_OK) {
                *reason = openFailure(got);
                return std::nullopt;
            }
            sheet.cells[size_t(r * sheet.columns + c)] = cellValue(cell);
        }
    }
    return sheet;
}
