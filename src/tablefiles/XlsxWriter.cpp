/*
 * Turns rows of cell values into the bytes of an .xlsx file held in memory. Column widths are
 * measured over all the rows first, then the cells are written one by one through libxlsxwriter,
 * and closing the workbook puts the file on disk, from where it is read back. The first failure
 * ends the writing and becomes the reason handed to the caller.
 */
#include "tablefiles/XlsxWriter.h"

#include "devices/CellValue.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <xlsxwriter.h>

namespace {
constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 80;

// Widths in characters: the longest text of each column and a margin.
std::vector<double> fittedWidths(const SheetRows& rows) {
    std::vector<double> widths;
    for (const auto& row : rows) {
        // Rows may differ in length: the list grows to the longest one, and each new column starts
        // at the minimum. A 3-character text asks for 5 and stays at 8; a 100-character one asks
        // for 102 and is cut to 80 below.
        if (widths.size() < row.size()) widths.resize(row.size(), kMinWidth);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], double(CellToText(row[c]).size()) + 2);
    }
    for (double& width : widths)
        width = std::min(width, kMaxWidth);
    return widths;
}
// A text that reads as an escaped character (_xHHHH_) keeps its underscore escaped, as
// spreadsheet programs do; the library escapes only the control characters.
QByteArray cellText(const QString& text) {
    // The text _x0041_ becomes _x005F_x0041_, which a reader shows as typed instead of as "A".
    static const QRegularExpression looksEscaped(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    if (!text.contains(QLatin1String("_x"))) return text.toUtf8();
    return QString(text).replace(looksEscaped, QStringLiteral("_x005F_\\1")).toUtf8();
}
} // namespace

std::optional<QByteArray> BuildXlsxWorkbook(const SheetRows& rows,
                                            const std::vector<int>& textColumns, QString* reason) {
    // The library writes to a named file: a temporary one, read back whole.
    QTemporaryFile temporary;
    if (!temporary.open()) {
        *reason = QStringLiteral("не удалось создать временный файл");
        return std::nullopt;
    }
    // Closing keeps the file and its name; it is removed when temporary goes out of scope, after
    // the read at the end.
    temporary.close();
    lxw_workbook* workbook = workbook_new(QFile::encodeName(temporary.fileName()).constData());
    if (!workbook) {
        *reason = QStringLiteral("не удалось создать книгу");
        return std::nullopt;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    // Formats belong to the workbook and are freed with it.
    lxw_format* header = workbook_add_format(workbook);
    format_set_bold(header);
    lxw_format* text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    const auto columnFormat = [&](size_t c) {
        return std::find(textColumns.begin(), textColumns.end(), int(c)) != textColumns.end()
                   ? text
                   : nullptr;
    };
    const std::vector<double> widths = fittedWidths(rows);
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], columnFormat(c));
    worksheet_freeze_panes(sheet, 1, 0);
    lxw_error error = LXW_NO_ERROR;
    for (size_t r = 0; r < rows.size() && error == LXW_NO_ERROR; ++r) {
        for (size_t c = 0; c < rows[r].size() && error == LXW_NO_ERROR; ++c) {
            const QVariant& cell = rows[r][c];
            // The header row is bold even in a text column, as a cell takes one format.
            lxw_format* format = r == 0 ? header : columnFormat(c);
            // Only a double is stored as a number; other types go in as their text, and empty
            // texts write no cell.
            if (cell.typeId() == QMetaType::Double)
                error = worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), cell.toDouble(),
                                               format);
            else if (const QString value = CellToText(cell); !value.isEmpty())
                error = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                               cellText(value).constData(), format);
        }
    }
    // Called even after a failed write, since it also frees the workbook; sheet and the formats
    // are invalid from here on.
    const lxw_error closed = workbook_close(workbook);
    // An earlier write error is kept over the one from closing.
    if (error == LXW_NO_ERROR) error = closed;
    QFile written(temporary.fileName());
    if (error != LXW_NO_ERROR || !written.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("ошибка библиотеки xlsxwriter: %1")
                      .arg(QString::fromUtf8(lxw_strerror(error)));
        return std::nullopt;
    }
    return written.readAll();
}
