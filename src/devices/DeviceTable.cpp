#include "devices/DeviceTable.h"

DeviceTable::DeviceTable(QObject* parent) : QAbstractTableModel(parent) {}

int DeviceTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int DeviceTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kDeviceColumnCount;
}

QVariant DeviceTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const DeviceRow& r = rows_[size_t(index.row())];
    switch (index.column()) {
    case tcSN: return r.sn;
    case tcMAC: return r.mac;
    case tcAdr: return r.adr ? QVariant(*r.adr) : QVariant();
    case tcDevAlias: return r.alias;
    case tcType: return r.type;
    case tcIndicator: return r.indicator;
    case tcColor: return r.marker;
    }
    return {};
}

void DeviceTable::setRows(std::vector<DeviceRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

namespace {
int findRow(const std::vector<DeviceRow>& rows, const QString& text, QString DeviceRow::*field,
            DeviceTable::Pick pick)
{
    int found = -1;
    for (int r = 0; r < int(rows.size()); ++r) {
        if (rows[size_t(r)].*field != text)
            continue;
        found = r;
        if (pick == DeviceTable::Pick::First)
            break;
    }
    return found;
}
} // namespace

int DeviceTable::FindRowBySN(const QString& sn, Pick pick) const
{
    return findRow(rows_, sn, &DeviceRow::sn, pick);
}

int DeviceTable::FindRowByAlias(const QString& alias, Pick pick) const
{
    return findRow(rows_, alias, &DeviceRow::alias, pick);
}

int DeviceTable::FindRowByAddress(qint64 address) const
{
    for (int r = 0; r < int(rows_.size()); ++r)
        if (rows_[size_t(r)].adr == address)
            return r;
    return -1;
}

void DeviceTable::SetRowMarker(int r, int marker)
{
    if (r < 0 || r >= int(rows_.size()) || rows_[size_t(r)].marker == marker)
        return;
    rows_[size_t(r)].marker = marker;
    const QModelIndex cell = index(r, tcColor);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

void DeviceTable::MarkRows(const std::function<bool(const DeviceRow&)>& match, int marker,
                           bool unlessBridge)
{
    int first = -1;
    int last = -1;
    for (int r = 0; r < int(rows_.size()); ++r) {
        DeviceRow& row = rows_[size_t(r)];
        if (!match(row) || (unlessBridge && row.marker == kBridgeModeOn))
            continue;
        row.marker = marker;
        if (first < 0)
            first = r;
        last = r;
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first, tcColor), index(last, tcColor), {Qt::DisplayRole});
}

void DeviceTable::MoveMarker(int marker, int r)
{
    MarkRows([marker](const DeviceRow& row) { return row.marker == marker; }, 0, false);
    SetRowMarker(r, marker);
}

void DeviceTable::ClearIndicators()
{
    MarkRows([](const DeviceRow&) { return true; }, 0, false);
}
