#include "tablefiles/LoadReport.h"

#include "devices/CellValue.h"
#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "tablefiles/XlsReader.h"

#include <QDir>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {
// Remarks in the file's row order: the first kMaxLoadRemarks kept, the rest only counted, so a
// file that earns millions of them costs no more memory than one that earns a thousand.
struct Remarks {
    std::vector<LoadRemark> kept;
    int omitted = 0;

    void add(int fileRow, int column, const QString& reason, LoadOutcome outcome) {
        if (kept.size() < size_t(kMaxLoadRemarks))
            kept.push_back({fileRow, column, reason, outcome});
        else
            ++omitted;
    }
};

// Columns whose values the load takes as text.
bool isTextColumn(int column) {
    return column == tcSN || column == tcMAC || column == tcDevAlias || column == tcType;
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// The editors' mask (device_texts::kMaskPattern): empty, or "0x" and eight groups of a blank
// and two hexadecimal digits. Checked by hand: a load checks two cells of every row.
bool isGroupsText(const QString& text) {
    constexpr qsizetype kGroups = 8;
    if (text.isEmpty()) return true;
    if (text.size() != 2 + kGroups * 3 || !text.startsWith(QLatin1String("0x"))) return false;
    for (qsizetype i = 2; i < text.size(); i += 3)
        if (text[i] != u' ' || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
    return true;
}

// A whole number written as the program writes it: an optional minus and digits, no leading
// zero. Such a text converts to its number without any change worth a remark.
bool isPlainInteger(QStringView text) {
    if (text.startsWith(u'-')) text = text.sliced(1);
    if (text.isEmpty() || text.size() > 19 || (text.size() > 1 && text.front() == u'0'))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Remarks on how the file's values were converted to the columns' types.
void checkCells(const SheetCells& sheet, Remarks& remarks) {
    for (const SheetCell& cell : sheet.cells) {
        if (cell.row == 0) continue;
        const bool number = cell.value.typeId() == QMetaType::Double;
        if (isTextColumn(cell.column) && number) {
            remarks.add(
                cell.row + 1, cell.column,
                QStringLiteral("число %1 взято как текст \"%1\"").arg(CellToText(cell.value)),
                LoadOutcome::Changed);
        } else if (cell.column == tcAdr && !number) {
            std::optional<qint64> adr;
            const QString text = cell.value.toString();
            if (!isPlainInteger(text) && CellToInt64(cell.value, &adr) && adr)
                remarks.add(cell.row + 1, cell.column,
                            QStringLiteral("текст \"%1\" взят как число %2").arg(text).arg(*adr),
                            LoadOutcome::Changed);
        }
    }
}

// Remarks on rows that the editing rules would refuse.
void checkRows(const DeviceTable& table, int count, Remarks& remarks) {
    // Views of the rows' own texts: the table outlives the check.
    std::unordered_map<std::u16string_view, int> firstWithSN;
    firstWithSN.reserve(size_t(count));
    int firstCoordinator = 0;
    for (int r = 0; r < count; ++r) {
        const DeviceRow& row = table.row(r);
        const int fileRow = r + 2;
        const auto note = [&](int column, const QString& reason) {
            remarks.add(fileRow, column, reason, LoadOutcome::AsIs);
        };
        if (row.sn.size() > device_texts::kSNMaxLength)
            note(
                tcSN,
                QStringLiteral("серийный номер длиннее %1 знаков").arg(device_texts::kSNMaxLength));
        if (!row.sn.isEmpty()) {
            int& first = firstWithSN[TextKey(row.sn)];
            if (first > 0)
                note(tcSN, device_texts::kSNTaken + QStringLiteral(" (строка %1)").arg(first));
            else
                first = fileRow;
        }
        if (!isGroupsText(row.mac))
            note(tcMAC, QStringLiteral("MAC-адрес не в виде \"0x\" и восьми пар "
                                       "шестнадцатеричных цифр"));
        if (!isGroupsText(row.alias))
            note(tcDevAlias,
                 QStringLiteral("имя не в виде \"0x\" и восьми пар шестнадцатеричных цифр"));
        if (row.type == device_texts::kCoordinator) {
            if (firstCoordinator > 0)
                note(tcType, device_texts::kCoordinatorTaken +
                                 QStringLiteral(" (строка %1)").arg(firstCoordinator));
            else
                firstCoordinator = fileRow;
        }
    }
}
} // namespace

QString RemarkColumnCaption(const LoadRemark& remark) {
    return remark.column >= 0 && remark.column < kVisibleColumnCount
               ? device_texts::kCaptions[remark.column]
               : QString();
}

QString RemarkOutcome(const LoadRemark& remark) {
    switch (remark.outcome) {
    case LoadOutcome::AsIs:
        return QStringLiteral("загружено как есть");
    case LoadOutcome::Changed:
        return QStringLiteral("значение изменено");
    case LoadOutcome::Skipped:
        return QStringLiteral("не загружено");
    }
    return {};
}

QString RemarkLine(const LoadRemark& remark) {
    QString place = remark.fileRow > 0 ? QStringLiteral("Строка %1").arg(remark.fileRow)
                                       : QStringLiteral("Лист");
    if (const QString caption = RemarkColumnCaption(remark); !caption.isEmpty())
        place += QStringLiteral(", столбец \"%1\"").arg(caption);
    return QStringLiteral("%1: %2; %3").arg(place, remark.reason, RemarkOutcome(remark));
}

QString LoadReport::omittedLine() const {
    return remarksOmitted > 0 ? QStringLiteral("и ещё %1").arg(remarksOmitted) : QString();
}

QStringList LoadReport::lines() const {
    QStringList out;
    out.reserve(qsizetype(remarks.size()) + 1);
    for (const LoadRemark& remark : remarks)
        out << RemarkLine(remark);
    if (remarksOmitted > 0) out << omittedLine();
    return out;
}

QString LoadReport::summary() const {
    return QStringLiteral("Таблица соответствия загружена из файла \"%1\": строк %2, замечаний %3")
        .arg(QDir::toNativeSeparators(source))
        .arg(rowsLoaded)
        .arg(qint64(remarks.size()) + remarksOmitted);
}

QString LoadReport::text() const {
    return (QStringList{summary()} + lines()).join(u'\n') + u'\n';
}

LoadReport CheckLoadedSheet(const SheetCells& sheet, const DeviceTable& table,
                            const QString& source) {
    LoadReport report;
    report.source = source;
    report.rowsLoaded = std::min(std::max(sheet.rows - 1, 0), table.rowCount());
    Remarks ofSheet;
    if (sheet.usedColumns > kDeviceColumnCount)
        ofSheet.add(0, -1,
                    QStringLiteral("столбцы после G не загружены (в листе столбцов: %1)")
                        .arg(sheet.usedColumns),
                    LoadOutcome::Skipped);
    Remarks ofCells;
    checkCells(sheet, ofCells);
    Remarks ofRows;
    checkRows(table, report.rowsLoaded, ofRows);
    // Each list is in the file's order, so the first remarks of all are among their kept ones.
    std::vector<LoadRemark>& all = report.remarks;
    for (Remarks* part : {&ofSheet, &ofCells, &ofRows}) {
        all.insert(all.end(), part->kept.begin(), part->kept.end());
        report.remarksOmitted += part->omitted;
    }
    std::stable_sort(all.begin(), all.end(), [](const LoadRemark& a, const LoadRemark& b) {
        return std::pair(a.fileRow, a.column) < std::pair(b.fileRow, b.column);
    });
    if (all.size() > size_t(kMaxLoadRemarks)) {
        report.remarksOmitted += int(all.size()) - kMaxLoadRemarks;
        all.resize(size_t(kMaxLoadRemarks));
    }
    return report;
}
