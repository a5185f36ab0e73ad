/*
 * Pulls the first worksheet out of an Excel 97-2003 workbook. The compound file yields one stream;
 * a first walk over its globals section collects the shared strings and the offset of the first
 * worksheet, and a second walk from that offset turns cell records into SheetCells. The strings
 * have to come first, since a cell may hold just an index into them. Each section must open with a
 * BIFF8 BOF record and close with EOF, or the result is nothing and *reason is set. The cells are
 * then cut to the wanted columns and put in row-major order, on which lookup by position relies.
 */
#include "tablefiles/XlsReader.h"

#include "base/FileBytes.h"
#include "tablefiles/BiffRecordTypes.h"
#include "tablefiles/BiffRecords.h"
#include "tablefiles/CompoundFileReader.h"

#include <QtEndian>
#include <algorithm>
#include <bit>

using namespace biff;

namespace {
constexpr qint64 kMaxFileSize = qint64(256) << 20;

const QString kDamaged = QStringLiteral("файл повреждён: неверная запись книги");

// What the workbook globals tell: the shared strings and where the first worksheet starts.
struct Globals {
    // In the order of the file's table, because LABELSST cells refer to a string by its position
    // here.
    QStringList strings;
    std::optional<quint32> firstSheet;
};

// Reads the version and the type from the record, so its read position moves past them.
bool isBiff8Bof(BiffRecord& bof, quint16 kind) {
    quint16 version = 0;
    quint16 type = 0;
    return bof.type == rtBOF && bof.u16(&version) && bof.u16(&type) && version == kBiff8 &&
           type == kind;
}

bool readSST(BiffRecord& sst, QStringList* strings) {
    quint32 total = 0;
    quint32 unique = 0;
    if (!sst.u32(&total) || !sst.u32(&unique)) return false;
    // The count is only the file's claim, so nothing is reserved from it: an inflated one ends at
    // the first string that cannot be read.
    for (quint32 i = 0; i < unique; ++i) {
        QString s;
        if (!sst.unicodeString(&s)) return false;
        strings->append(s);
    }
    return true;
}

std::optional<Globals> readGlobals(QByteArrayView stream, QString* reason) {
    BiffStream records(stream);
    std::optional<BiffRecord> bof = records.next();
    if (!bof || !isBiff8Bof(*bof, kGlobals)) {
        *reason = QStringLiteral("книга записана не в формате Excel 97-2003 (BIFF8)");
        return std::nullopt;
    }
    Globals globals;
    // Only an EOF record ends this well. A broken string table, or records running out before EOF,
    // falls through to the damaged message.
    while (std::optional<BiffRecord> record = records.next()) {
        if (record->type == rtEOF) return globals;
        if (record->type == rtSST && !readSST(*record, &globals.strings)) break;
        quint32 offset = 0;
        quint8 visibility = 0;
        quint8 kind = 0;
        // Kind 0 is a worksheet, so chart and macro sheets listed before it are passed over.
        // Visibility is read only to get to the kind: a hidden worksheet counts as the first one
        // too. Once firstSheet is set, later sheets are not looked at.
        if (record->type == rtBoundSheet && !globals.firstSheet && record->u32(&offset) &&
            record->u8(&visibility) && record->u8(&kind) && kind == 0)
            globals.firstSheet = offset;
    }
    *reason = kDamaged;
    return std::nullopt;
}

// One cell record: the cells it holds, or false when it is malformed.
bool readCells(BiffRecord& r, const QStringList& strings, bool* awaitingString,
               std::vector<SheetCell>* cells) {
    quint16 row = 0;
    quint16 column = 0;
    quint16 xf = 0;
    if (r.type == rtString) {
        // The text result of the formula just read.
        quint16 count = 0;
        QString text;
        if (!r.u16(&count) || !r.text(count, &text)) return false;
        // While the flag is set, the last cell is the formula's own, since any other cell record
        // clears the flag. A STRING record that no formula waits for is read and dropped.
        if (*awaitingString && !cells->empty()) cells->back().value = text;
        *awaitingString = false;
        return true;
    }
    static constexpr quint16 kCellTypes[] = {rtNumber, rtRk,      rtMulRk,   rtLabelSST,
                                             rtLabel,  rtRString, rtBoolErr, rtFormula};
    // Records without cells are skipped before the flag is cleared, so one standing between a
    // formula and its STRING record does not lose the text.
    if (std::find(std::begin(kCellTypes), std::end(kCellTypes), r.type) == std::end(kCellTypes))
        return true;
    *awaitingString = false;
    if (!r.u16(&row) || !r.u16(&column)) return false;
    const auto add = [&](int c, QVariant value) { cells->push_back({row, c, std::move(value)}); };
    switch (r.type) {
    case rtNumber: {
        double v = 0;
        if (!r.u16(&xf) || !r.f64(&v)) return false;
        add(column, v);
        return true;
    }
    case rtRk: {
        quint32 rk = 0;
        if (!r.u16(&xf) || !r.u32(&rk)) return false;
        add(column, RkValue(rk));
        return true;
    }
    case rtMulRk: {
        // Pairs of XF and RK up to the last column, which ends the record.
        const qsizetype size = r.parts.front().size();
        // Row, first column and last column take 6 bytes, and each pair takes 6 more (XF 2, RK 4).
        // A record of 18 bytes thus holds (18 - 6) / 6 = 2 cells, in the first column and the one
        // after it.
        const qsizetype pairs = (size - 6) / 6;
        for (qsizetype i = 0; i < pairs; ++i) {
            quint32 rk = 0;
            if (!r.u16(&xf) || !r.u32(&rk)) return false;
            add(int(column + i), RkValue(rk));
        }
        return true;
    }
    case rtLabelSST: {
        quint32 index = 0;
        // The index comes from the file and must be checked before it is used on the list.
        if (!r.u16(&xf) || !r.u32(&index) || index >= quint32(strings.size())) return false;
        add(column, strings[qsizetype(index)]);
        return true;
    }
    case rtLabel:
    case rtRString: {
        quint16 count = 0;
        QString text;
        if (!r.u16(&xf) || !r.u16(&count) || !r.text(count, &text)) return false;
        add(column, text);
        return true;
    }
    case rtBoolErr: {
        quint8 value = 0;
        quint8 isError = 0;
        if (!r.u16(&xf) || !r.u8(&value) || !r.u8(&isError)) return false;
        // An error value becomes an empty cell, which still counts towards the used block; a
        // boolean becomes the number 0 or 1.
        add(column, isError ? QVariant() : QVariant(double(value)));
        return true;
    }
    case rtFormula: {
        // The cached result: a number, or a marker whose text follows in a STRING record.
        char result[8];
        if (!r.u16(&xf)) return false;
        for (char& b : result)
            if (!r.u8(reinterpret_cast<quint8*>(&b))) return false;
        // As a double, a value whose two top bytes are 0xFF is a NaN, so the marker cannot be
        // mistaken for a numeric result.
        if (quint8(result[6]) == 0xFF && quint8(result[7]) == 0xFF) {
            const quint8 kind = quint8(result[0]);
            // Kind 1 is a boolean with its value in byte 2. For kind 0 the empty text holds the
            // place until the STRING record fills it; the remaining kinds keep the empty text.
            add(column, kind == 1 ? QVariant(double(quint8(result[2]))) : QVariant(QString()));
            *awaitingString = kind == 0;
        } else {
            add(column, std::bit_cast<double>(qFromLittleEndian<quint64>(result)));
        }
        return true;
    }
    default:
        return true;
    }
}
} // namespace

std::optional<SheetCells> ReadFirstWorksheet(const QString& path, int maxColumns, QString* reason) {
    const std::optional<QByteArray> file = ReadWholeFile(
        path, kMaxFileSize, QStringLiteral("файл слишком велик для книги Excel 97-2003"), reason);
    if (!file) return std::nullopt;
    return ReadFirstWorksheet(*file, maxColumns, reason);
}

std::optional<SheetCells> ReadFirstWorksheet(const QByteArray& file, int maxColumns,
                                             QString* reason) {
    // An older workbook keeps its stream as "Book"; its first record then names the version.
    const std::optional<QByteArray> stream =
        ReadCompoundStream(file, {QStringLiteral("Workbook"), QStringLiteral("Book")}, reason);
    if (!stream) return std::nullopt;
    const std::optional<Globals> globals = readGlobals(*stream, reason);
    if (!globals) return std::nullopt;
    // The offset is counted from the start of the stream and comes from the file, so one past the
    // end is treated like a missing sheet.
    if (!globals->firstSheet || *globals->firstSheet >= quint32(stream->size())) {
        *reason = QStringLiteral("в книге нет листов");
        return std::nullopt;
    }

    BiffStream records(*stream, qsizetype(*globals->firstSheet));
    std::optional<BiffRecord> bof = records.next();
    // Shows that the offset really landed on the start of a worksheet and not in the middle of
    // other records.
    if (!bof || !isBiff8Bof(*bof, kWorksheet)) {
        *reason = kDamaged;
        return std::nullopt;
    }
    // The used block reaches to the sheet's dimensions and to every cell it holds.
    int rows = 0;
    int columns = 0;
    std::vector<SheetCell> cells;
    bool awaitingString = false;
    bool ended = false;
    while (std::optional<BiffRecord> record = records.next()) {
        if (record->type == rtEOF) {
            ended = true;
            break;
        }
        // The record gives the last row and column plus one, so they serve directly as counts.
        // They can only enlarge the block. Values out of range leave the loop with `ended` unset,
        // which reports damage.
        if (record->type == rtDimensions) {
            quint32 first = 0;
            quint32 last = 0;
            quint16 firstColumn = 0;
            quint16 lastColumn = 0;
            if (!record->u32(&first) || !record->u32(&last) || !record->u16(&firstColumn) ||
                !record->u16(&lastColumn) || last > quint32(kMaxRows) || lastColumn > kMaxColumns)
                break;
            rows = std::max(rows, int(last));
            columns = std::max(columns, int(lastColumn));
            // A cell record takes at least 10 bytes: the claim cannot reserve more than the
            // stream holds.
            cells.reserve(size_t(std::min<qint64>(qint64(rows) * columns, stream->size() / 10)));
            continue;
        }
        if (!readCells(*record, globals->strings, &awaitingString, &cells)) break;
    }
    if (!ended) {
        *reason = kDamaged;
        return std::nullopt;
    }
    // The record may be missing or too small, so the block is stretched over each cell. A 16-bit
    // column can exceed the sheet's limit and is checked; a 16-bit row stays below 65,536 by
    // itself.
    for (const SheetCell& cell : cells) {
        if (cell.column >= kMaxColumns) {
            *reason = kDamaged;
            return std::nullopt;
        }
        rows = std::max(rows, cell.row + 1);
        columns = std::max(columns, cell.column + 1);
    }
    SheetCells sheet;
    sheet.rows = rows;
    // Keeps the full width even when columns are cut below, so a caller can tell that some were
    // left out.
    sheet.usedColumns = columns;
    sheet.columns = std::min(columns, maxColumns);
    // Only the cells that are there: a sheet may claim 65,536 rows and hold three cells.
    if (sheet.columns < columns)
        std::erase_if(cells,
                      [&sheet](const SheetCell& cell) { return cell.column >= sheet.columns; });
    OrderSheetCells(cells);
    sheet.cells = std::move(cells);
    return sheet;
}

void OrderSheetCells(std::vector<SheetCell>& cells) {
    const auto before = [](const SheetCell& a, const SheetCell& b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
    };
    // Equal positions count as disorder too, so a sorted list with a repeated cell still goes
    // through the merge below.
    const auto disordered = [&](const SheetCell& a, const SheetCell& b) { return !before(a, b); };
    if (std::adjacent_find(cells.begin(), cells.end(), disordered) == cells.end()) return;
    // Must be stable: cells of one position stay in file order, which makes the last of a run the
    // one written last.
    std::stable_sort(cells.begin(), cells.end(), before);
    // Equal positions are now neighbours: the last of each run stays.
    auto kept = cells.begin();
    // The list has at least two cells here, since a disordered pair was found. Example: A1 = 1, B1
    // = 2, B1 = 3 leaves A1 = 1, B1 = 3, and the erase removes the leftover third place.
    for (auto it = cells.begin() + 1; it != cells.end(); ++it) {
        if (it->row == kept->row && it->column == kept->column)
            kept->value = std::move(it->value);
        else
            *++kept = std::move(*it);
    }
    cells.erase(kept + 1, cells.end());
}

QVariant SheetCells::at(int row, int column) const {
    // A binary search, right only while the cells are in the order OrderSheetCells gives them.
    const auto found = std::lower_bound(
        cells.begin(), cells.end(), std::pair(row, column),
        [](const SheetCell& cell, auto key) { return std::pair(cell.row, cell.column) < key; });
    return found != cells.end() && found->row == row && found->column == column ? found->value
                                                                                : QVariant();
}
