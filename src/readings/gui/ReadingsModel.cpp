/*
 * Flattens the latest readings into table rows for a view. refresh() copies them into rows_, and
 * data() answers from that copy, so a new value shows only after the next refresh(). The age is
 * the exception: it is worked out from the clock at the moment a cell is asked for. The model
 * keeps only a reference to the Readings object, which must therefore outlive it.
 */
#include "readings/gui/ReadingsModel.h"

#include "readings/Readings.h"

#include <QBrush>
#include <QColor>
#include <array>

namespace {
const std::array<QString, ReadingsModel::ColumnCount> kCaptions{
    QStringLiteral("Серийный номер"), QStringLiteral("Адрес"),    QStringLiteral("Регистр"),
    QStringLiteral("Значение"),       QStringLiteral("Ед."),      QStringLiteral("Прочитано"),
    QStringLiteral("Возраст"),        QStringLiteral("Состояние")};
} // namespace

ReadingsModel::ReadingsModel(const Readings& readings, QObject* parent)
    : QAbstractTableModel(parent), readings_(readings) {
    refresh();
}

int ReadingsModel::rowCount(const QModelIndex& parent) const {
    // Rows of a table have no children, so a valid parent must report none.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ReadingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString ReadingsModel::AgeText(qint64 ms) {
    // A reading stamped ahead of the clock gives a negative age, shown as 0. The divisions round
    // down: 59999 ms is still 59 seconds, and 90 minutes show as 1 hour.
    const qint64 s = std::max<qint64>(0, ms / 1000);
    if (s < 60) return QStringLiteral("%1 с").arg(s);
    if (s < 3600) return QStringLiteral("%1 мин").arg(s / 60);
    if (s < 86400) return QStringLiteral("%1 ч").arg(s / 3600);
    return QStringLiteral("%1 сут").arg(s / 86400);
}

QString ReadingsModel::ValueText(double value) {
    QString text = QString::number(value, 'f', 3);
    // The decimal point stops the loop, so zeros of the whole part survive: 50 becomes "50.000",
    // then "50.", then "50". A tiny negative such as -0.0001 ends as "-0", which the last line
    // turns into "0".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text == u"-0" ? QStringLiteral("0") : text;
}

QVariant ReadingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const Row& r = rows_[size_t(index.row())];
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - r.timeMs;
    if (role == Qt::ForegroundRole && index.column() == State && r.silent)
        return QBrush(QColor(0xC0, 0x20, 0x20));
    if (role == Qt::TextAlignmentRole && (index.column() == Value || index.column() == Address))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Numbers are compared as numbers here, so address 9 sorts before 10. Time and age both give
    // the negated time: ascending order starts with the newest reading, and a meter never read
    // gives 0 and comes last. The other columns go on to their display text.
    if (role == SortRole) {
        switch (index.column()) {
        case Address:
            return r.address;
        case Value:
            return r.value;
        case Time:
        case Age:
            return -r.timeMs;
        default:
            break;
        }
    }
    if (role != Qt::DisplayRole && role != SortRole) return {};
    const bool read = r.timeMs > 0;
    if (!read && index.column() != SN && index.column() != Address && index.column() != State)
        return {};
    switch (index.column()) {
    case SN:
        return r.sn;
    case Address:
        return r.address;
    case Register:
        return r.name;
    case Value:
        return ValueText(r.value);
    case Unit:
        return r.unit;
    case Time:
        return QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("dd.MM hh:mm:ss"));
    case Age:
        return AgeText(age);
    case State:
        return r.silent ? QStringLiteral("не отвечает") : QStringLiteral("отвечает");
    default:
        return {};
    }
}

QVariant ReadingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return kCaptions[size_t(section)];
}

void ReadingsModel::refresh() {
    std::vector<Row> rows;
    for (const auto& [sn, meter] : readings_.latest()) {
        // A meter silent since the start has no values, only its state.
        if (meter.values.empty()) rows.push_back({sn, meter.address, {}, 0, {}, 0, meter.silent});
        for (const auto& [name, v] : meter.values)
            rows.push_back({sn, meter.address, name, v.value, v.unit, v.timeMs, meter.silent});
    }
    // Rows count as the same when serial numbers and registers match in order. Then only
    // dataChanged is sent, which lets a view keep its selection; a reset would drop it.
    const bool sameRows =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [](const Row& a, const Row& b) { return a.sn == b.sn && a.name == b.name; });
    // Qt requires the reset to begin before the rows change and to end after.
    if (!sameRows) beginResetModel();
    rows_ = std::move(rows);
    if (!sameRows)
        endResetModel();
    else if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}
