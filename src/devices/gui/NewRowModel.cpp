/*
 * Shows one placeholder row that takes its column count and horizontal headers from the device
 * table and stores nothing itself. An edit becomes a row appended to the table and a setData on
 * that row, undone if the table rejects the value. data() answers no edit role, so the hint is
 * never offered as text to edit.
 */
#include "devices/gui/NewRowModel.h"

#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"

#include <QColor>
#include <QFont>

NewRowModel::NewRowModel(DeviceTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int NewRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

int NewRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kDeviceColumnCount;
}

QVariant NewRowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == tcSN ? device_texts::kNewRowHint : QString();
    case Qt::ForegroundRole:
        return QColor(Qt::gray);
    case Qt::FontRole: {
        QFont font;
        font.setItalic(true);
        return font;
    }
    default:
        return {};
    }
}

QVariant NewRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QStringLiteral("*");
    return table_.headerData(section, orientation, role);
}

Qt::ItemFlags NewRowModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() < kVisibleColumnCount) flags |= Qt::ItemIsEditable;
    return flags;
}

bool NewRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Empty text is refused before the table is touched, so leaving the editor blank adds no row.
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
        index.column() >= kVisibleColumnCount || value.toString().isEmpty())
        return false;
    const int r = table_.rowCount();
    table_.insertRows(r, 1);
    // The row has to exist before the table can judge a value for it; a rejected value takes the
    // row out again.
    if (!table_.setData(table_.index(r, index.column()), value)) {
        table_.removeRows(r, 1);
        return false;
    }
    return true;
}
