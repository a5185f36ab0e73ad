#include "inbound/InfoTable.h"

#include <algorithm>
#include <array>

namespace {
const std::array<const char*, InfoTable::kColumnCount> kCaptions{
    "Номер строки",          "Серийный номер роутера",           "MAC-адрес", "Имя роутера",
    "Идентификатор роутера", "Идентификатор родительского узла", "Статус"};
} // namespace

QString GroupedHex(const QString& digits) {
    QString text = QStringLiteral("0x");
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        text += u' ' + digits.mid(i, 2);
    return text;
}

InfoTable::InfoTable(QObject* parent) : QAbstractTableModel(parent) {}

int InfoTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(records_.size());
}

int InfoTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant InfoTable::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const InfoRecord& r = records_[size_t(index.row())];
    if (!r.filled || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != StoredRole))
        return {};
    const bool display = role != StoredRole;
    switch (index.column()) {
    case colNum:
        return r.num;
    case colSN:
        return display && !r.sn.isEmpty() ? r.sn.mid(1) : r.sn;
    case colMAC:
        return display && !r.mac.isEmpty() ? GroupedHex(r.mac) : r.mac;
    case colDevAlias:
        return r.alias;
    case coldID:
        return r.dID;
    case colpID:
        return r.pID;
    case colStatus:
        return r.status;
    }
    return {};
}

QVariant InfoTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kColumnCount)
        return {};
    return QString::fromUtf8(kCaptions[size_t(section)]);
}

void InfoTable::setRecordCount(int count) {
    count = std::max(count, 0);
    const int now = rowCount();
    if (count > now) {
        beginInsertRows({}, now, count - 1);
        records_.resize(size_t(count));
        endInsertRows();
    } else if (count < now) {
        beginRemoveRows({}, count, now - 1);
        records_.resize(size_t(count));
        endRemoveRows();
    }
}

bool InfoTable::setRecord(int index, const InfoRecord& record) {
    if (index < 0 || index >= rowCount()) return false;
    records_[size_t(index)] = record;
    records_[size_t(index)].filled = true;
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, kColumnCount - 1),
                       {Qt::DisplayRole, Qt::ToolTipRole, StoredRole});
    return true;
}

void InfoTable::clear() {
    setRecordCount(0);
}

bool InfoTable::containsSN(const QString& sn) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&sn](const InfoRecord& r) { return r.filled && r.sn == sn; });
}
