/*
 * Shows the coordinator's address table as a Qt model whose row count is set apart from the
 * records received, so rows can exist before their contents. A changed or removed record drops the
 * cached set of serial numbers, is announced to the views and is then reported to the linked
 * device table, which looks serial numbers up here. Without a linked device table the rows keep
 * the plain style.
 */
#include "inbound/InfoTable.h"

#include "devices/DeviceTable.h"

#include <algorithm>
#include <array>

namespace {
const std::array<const char*, InfoTable::kColumnCount> kCaptions{
    "Номер строки",          "Серийный номер роутера",           "MAC-адрес", "Имя роутера",
    "Идентификатор роутера", "Идентификатор родительского узла", "Статус"};
} // namespace

QString GroupedHex(const QString& digits) {
    QString text = QStringLiteral("0x");
    // A last odd digit is dropped: "00124" gives "0x 00 12".
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        text += u' ' + digits.mid(i, 2);
    return text;
}

InfoTable::InfoTable(QObject* parent) : QAbstractTableModel(parent) {}

int InfoTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int InfoTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant InfoTable::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const InfoRecord& r = record(index.row());
    // A row announced but not yet received shows blank cells and takes no colours.
    if (!r.filled) return {};
    if (IsRowStyleRole(role)) return RowStyleData(styleOf(r), role);
    if (role == Qt::ToolTipRole) {
        // The cell's text, and what the row's colours say.
        const QString text = data(index, Qt::DisplayRole).toString();
        const QString meaning = styleOf(r).meaning;
        return meaning.isEmpty() ? text : text + u'\n' + meaning;
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != StoredRole) return {};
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

const InfoRecord& InfoTable::record(int index) const {
    // Shared by the rows without a record, so that a lookup adds nothing to the map and the
    // returned reference outlives the call.
    static const InfoRecord kEmpty;
    const auto found = records_.find(index);
    return found == records_.end() ? kEmpty : found->second;
}

void InfoTable::setRecordCount(int count) {
    count = std::max(count, 0);
    const int now = rowCount();
    if (count > now) {
        beginInsertRows({}, now, count - 1);
        count_ = count;
        endInsertRows();
    } else if (count < now) {
        beginRemoveRows({}, count, now - 1);
        // Index `count` is the first to go: shrinking to 3 keeps indexes 0 to 2.
        records_.erase(records_.lower_bound(count), records_.end());
        count_ = count;
        serialsBuilt_ = false;
        endRemoveRows();
        recordsChanged();
    }
}

bool InfoTable::setRecord(int index, const InfoRecord& record) {
    if (index < 0 || index >= rowCount()) return false;
    InfoRecord& stored = records_[index];
    stored = record;
    // Set here whatever the caller passed, since data() shows nothing for an unfilled record.
    stored.filled = true;
    // Dropped before the signal and the notice to the device table, as either may lead straight
    // back to containsSN().
    serialsBuilt_ = false;
    Q_EMIT dataChanged(this->index(index, 0), this->index(index, kColumnCount - 1),
                       {Qt::DisplayRole, Qt::ToolTipRole, StoredRole, RowBackgroundRole,
                        RowTextRole, RowUnderlineRole});
    recordsChanged();
    return true;
}

void InfoTable::clear() {
    setRecordCount(0);
}

bool InfoTable::containsSN(const QString& sn) const {
    if (!serialsBuilt_) {
        serials_.clear();
        for (const auto& [row, r] : records_)
            serials_.insert(r.sn);
        serialsBuilt_ = true;
    }
    return serials_.contains(sn);
}

void InfoTable::linkDeviceTable(DeviceTable& devices) {
    devices_ = &devices;
    // The device table is handed this function to keep, so it holds a guarded pointer: once this
    // model is gone the lookup answers false instead of reaching a dead object.
    devices.setAddressTableLookup([self = QPointer<InfoTable>(this)](const QString& sn) {
        return self && self->containsSN(sn);
    });
    // A second call for the same device table would add a second connection and restyle twice per
    // signal.
    connect(&devices, &DeviceTable::rowKeysChanged, this, &InfoTable::restyleAllRows);
    restyleAllRows();
}

RowStyle InfoTable::styleOf(const InfoRecord& r) const {
    if (!devices_) return {};
    return AddressRowStyle(r.sn, devices_->FindRowBySN(r.sn) >= 0,
                           devices_->FindCoordinatorSN(DeviceTable::Pick::Last));
}

void InfoTable::recordsChanged() {
    if (devices_) devices_->AddressTableChanged();
}

void InfoTable::restyleAllRows() {
    if (count_ == 0) return;
    // The display role is left out because the device table affects colours and tooltips, not the
    // cell text.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1),
                       {Qt::ToolTipRole, RowBackgroundRole, RowTextRole, RowUnderlineRole});
}
