/*
 * Converts between CSV text and sheet cells in both directions. Reading decodes the whole file
 * first, lets the header line decide the separator, then scans once with a row and column position
 * that field and line ends move on. Cells are stored sparsely: an empty field advances the column
 * without leaving a cell. Writing builds the text row by row and encodes it at the end.
 */
#include "tablefiles/CsvTable.h"

#include "base/CsvText.h"
#include "devices/CellValue.h"
#include "tablefiles/XlsReader.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
// The most rows a sheet of a spreadsheet program holds.
constexpr int kMaxCsvRows = 1048576;

// The separator the header line uses most, quoted parts aside; ";" when it holds none.
QChar detectSeparator(QStringView text) {
    int counts[std::size(kCsvSeparators)] = {};
    bool quoted = false;
    for (QChar c : text) {
        // A doubled quote flips the state twice and so leaves it as it was. Line ends inside
        // quotes are skipped by the continue, so the header may span lines.
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (c == u'\n' || c == u'\r') break;
        for (size_t i = 0; i < std::size(kCsvSeparators); ++i)
            if (c == kCsvSeparators[i]) ++counts[i];
    }
    // max_element returns the first of equal counts, so a tie goes to the separator listed
    // earlier: ";" before "," before tab.
    const auto most = std::max_element(std::begin(counts), std::end(counts));
    return *most > 0 ? QChar(kCsvSeparators[most - std::begin(counts)]) : kDefaultCsvSeparator;
}

} // namespace

std::optional<SheetCells> ReadCsvSheet(const QByteArray& file, int maxColumns, QString* reason) {
    QByteArrayView bytes(file);
    if (bytes.startsWith(kCsvBom)) bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *reason = QStringLiteral("файл CSV не в кодировке UTF-8");
        return std::nullopt;
    }
    const QChar separator = detectSeparator(text);
    SheetCells sheet;
    // About one cell for every ten characters of a device table's line.
    sheet.cells.reserve(size_t(text.size() / 10));
    int row = 0;
    int column = 0;
    // First line of the current record, which line may have passed inside a quoted field; the
    // message about an unclosed quote names it.
    int recordLine = 1;
    int line = 1;
    QString field;
    bool fieldQuoted = false;
    const auto endField = [&] {
        if (!field.isEmpty()) {
            if (column < maxColumns) sheet.cells.push_back({row, column, field});
            // Counts columns beyond maxColumns too: text in the ninth column with a limit of 7
            // gives usedColumns 9 but no cell. rows ends at the last row with text, so trailing
            // blank lines add nothing.
            sheet.usedColumns = std::max(sheet.usedColumns, column + 1);
            sheet.rows = row + 1;
        }
        field.clear();
        fieldQuoted = false;
        ++column;
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == u'"' && field.isEmpty() && !fieldQuoted) {
            // A quoted field runs to the quote not followed by another; "" is one quote.
            fieldQuoted = true;
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= size) {
                    *reason = QStringLiteral("в строке %1 не закрыта кавычка").arg(recordLine);
                    return std::nullopt;
                }
                if (text[j] == u'\n') ++line;
                if (text[j] != u'"') {
                    field += text[j];
                } else if (j + 1 < size && text[j + 1] == u'"') {
                    field += u'"';
                    ++j;
                } else {
                    break;
                }
            }
            // Leaves i on the closing quote for the loop to step over. Text after it joins the
            // same field: "ab"cd gives abcd.
            i = j;
        } else if (c == separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
            endField();
            if (++row >= kMaxCsvRows) {
                *reason = QStringLiteral("в файле больше %1 строк").arg(kMaxCsvRows);
                return std::nullopt;
            }
            column = 0;
            recordLine = ++line;
        } else {
            // The plain run up to the next separator, quote or line end, in one piece.
            qsizetype j = i + 1;
            while (j < size && text[j] != separator && text[j] != u'\r' && text[j] != u'\n' &&
                   text[j] != u'"')
                ++j;
            field += QStringView(text).sliced(i, j - i);
            i = j - 1;
        }
    }
    // Ends the last field when the file has no final line break; after one, the field is empty and
    // adds nothing.
    endField();
    sheet.columns = std::min(sheet.usedColumns, maxColumns);
    return sheet;
}

QByteArray BuildCsv(const SheetRows& rows, QChar separator) {
    QString text;
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0) text += separator;
            AppendCsvField(text, CellToText(row[c]), separator);
        }
        text += QStringLiteral("\r\n");
    }
    return QByteArray(kCsvBom) + text.toUtf8();
}
