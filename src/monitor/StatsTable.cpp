/*
 * Turns the per-modem figures into a table of typed values and renders those as text for the page
 * and for CSV. One static column list drives it all: BuildStatsRows() runs each column's function
 * for every modem, and the title, text and CSV functions index the same list, so a column is known
 * by its position. Values stay typed until StatsCellText() formats them, which lets a view sort by
 * the raw value while it shows the text.
 */
#include "monitor/StatsTable.h"

#include "base/CsvText.h"
#include "devices/DeviceTable.h"
#include "link/ModemAddress.h"

#include <QDateTime>

namespace {
enum class Kind { Text, Count, Ms, Time };

// Holds a reference and a borrowed pointer, so it may live only while one modem's row is being
// built.
struct Entry {
    const ModemFigures& m;
    const DeviceRow* row; // nullptr: not in the device table
    ModemState state;
};

QVariant count(quint64 n) {
    return QVariant::fromValue(n);
}
// A negative figure means that there is none and becomes an invalid QVariant: -1 gives an empty
// cell, 0 gives "0".
QVariant known(qint64 n) {
    return n < 0 ? QVariant() : QVariant::fromValue(n);
}
// Unlike in known(), zero counts as missing too, so a modem that never replied shows no date.
QVariant moment(qint64 msSinceEpoch) {
    return msSinceEpoch > 0 ? QVariant::fromValue(msSinceEpoch) : QVariant();
}

struct Column {
    const char* title;
    Kind kind;
    QVariant (*value)(const Entry&);
};

// The order here is the column order on the page and in the file. StatsSNColumn() and kStateColumn
// are positions in this list, so a column inserted before either of them means changing that
// number as well.
const Column kColumns[] = {
    {"Серийный номер", Kind::Text, [](const Entry& e) { return QVariant(e.m.sn); }},
    {"Адрес", Kind::Count,
     [](const Entry& e) { return e.row && e.row->adr ? known(*e.row->adr) : QVariant(); }},
    {"Псевдоним", Kind::Text,
     [](const Entry& e) { return e.row ? QVariant(e.row->alias) : QVariant(); }},
    {"Состояние", Kind::Text, [](const Entry& e) { return QVariant(int(e.state)); }},
    {"Запросы", Kind::Count, [](const Entry& e) { return count(e.m.requests); }},
    {"Ответы", Kind::Count, [](const Entry& e) { return count(e.m.replies); }},
    {"Таймауты", Kind::Count, [](const Entry& e) { return count(e.m.timeouts); }},
    {"Не доставлено", Kind::Count, [](const Entry& e) { return count(e.m.undelivered); }},
    {"Поздние ответы", Kind::Count, [](const Entry& e) { return count(e.m.lateReplies); }},
    {"Ответы без запроса", Kind::Count, [](const Entry& e) { return count(e.m.strayReplies); }},
    {"Таймауты недавних, %", Kind::Count,
     [](const Entry& e) { return QVariant(e.m.recentTimeoutPercent()); }},
    {"Время ответа, мс", Kind::Ms, [](const Entry& e) { return known(e.m.lastReplyMs()); }},
    {"Медиана, мс", Kind::Ms, [](const Entry& e) { return known(e.m.medianReplyMs()); }},
    {"95%, мс", Kind::Ms, [](const Entry& e) { return known(e.m.p95ReplyMs()); }},
    {"Байт передано", Kind::Count, [](const Entry& e) { return count(e.m.bytesOut); }},
    {"Байт принято", Kind::Count, [](const Entry& e) { return count(e.m.bytesIn); }},
    {"Последний запрос", Kind::Time, [](const Entry& e) { return moment(e.m.lastRequestAt); }},
    {"Последний ответ", Kind::Time, [](const Entry& e) { return moment(e.m.lastReplyAt); }},
    {"Качество связи", Kind::Count, [](const Entry& e) { return known(e.m.linkQuality); }},
    {"Переходов", Kind::Count, [](const Entry& e) { return known(e.m.hops); }},
};
constexpr int kStateColumn = 3;

// The field tells whether sn holds an alias or a serial number, and the lookup follows it. The
// result points into the table and must not be kept across changes to it.
const DeviceRow* rowOf(const DeviceTable& table, const ModemFigures& m) {
    const int r = IsAliasField(m.field) ? table.FindRowByAlias(m.sn) : table.FindRowBySN(m.sn);
    return r < 0 ? nullptr : &table.row(r);
}

} // namespace

int StatsColumnCount() {
    return int(std::size(kColumns));
}

// The index is not checked: it must lie between 0 and StatsColumnCount() - 1.
QString StatsColumnTitle(int column) {
    return QString::fromUtf8(kColumns[column].title);
}

int StatsSNColumn() {
    return 0;
}

int StatsStateColumn() {
    return kStateColumn;
}

std::vector<StatsRow> BuildStatsRows(const ModemStats& stats, const DeviceTable& table) {
    std::vector<StatsRow> rows;
    rows.reserve(stats.modems().size());
    for (const ModemFigures& m : stats.modems()) {
        StatsRow& row = rows.emplace_back();
        // Worked out once, then used both for the row and, through the entry, for the state
        // column, so the colour and the text cannot disagree.
        row.state = m.state(stats.settings);
        const Entry entry{m, rowOf(table, m), row.state};
        row.values.reserve(std::size(kColumns));
        for (const Column& column : kColumns)
            row.values.push_back(column.value(entry));
    }
    return rows;
}

QString StatsCellText(int column, const QVariant& value) {
    // Must come first: toLongLong() would turn a missing time into 0, and the cell would show a
    // date in 1970.
    if (!value.isValid()) return {};
    if (column == kStateColumn) return ModemStateText(ModemState(value.toInt()));
    if (kColumns[column].kind == Kind::Time)
        return QDateTime::fromMSecsSinceEpoch(value.toLongLong())
            .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return value.toString();
}

// Cells go through StatsCellText(), so the file has the same texts as the page. Without rows the
// result is the header line alone.
QByteArray StatsCsv(const std::vector<StatsRow>& rows) {
    QStringList titles;
    for (int c = 0; c < StatsColumnCount(); ++c)
        titles << StatsColumnTitle(c);
    QByteArray csv = CsvLine(titles);
    for (const StatsRow& row : rows) {
        QStringList cells;
        for (int c = 0; c < StatsColumnCount(); ++c)
            cells << StatsCellText(c, row.values[size_t(c)]);
        csv += CsvLine(cells);
    }
    return csv;
}
