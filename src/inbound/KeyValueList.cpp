/*
 * Holds a set of rows fixed at construction and lets their values be replaced by position or by
 * name, telling the views about the one cell that changed. The name has no column of its own but
 * can be read through NameRole.
 */
#include "inbound/KeyValueList.h"

KeyValueList::KeyValueList(const QStringList& headers, std::vector<Row> rows, QObject* parent)
    : QAbstractTableModel(parent), headers_(headers), rows_(std::move(rows)) {}

int KeyValueList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int KeyValueList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant KeyValueList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case Key:
            return row.key;
        case Value:
            return row.value;
        }
        break;
    case NameRole:
        return row.name;
    }
    return {};
}

QVariant KeyValueList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return section >= 0 && section < headers_.size() ? QVariant(headers_[section]) : QVariant();
}

void KeyValueList::setValue(int row, const QString& value) {
    // Also catches the -1 that rowNamed() returns, so setting a value by an unknown name does
    // nothing.
    if (row < 0 || row >= rowCount()) return;
    rows_[size_t(row)].value = value;
    const QModelIndex cell = index(row, Value);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

int KeyValueList::rowNamed(const QString& name) const {
    // Names need not be unique: the first match wins, and an empty name finds the first unnamed
    // row.
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].name == name) return int(r);
    return -1;
}

QString KeyValueList::value(const QString& name) const {
    const int row = rowNamed(name);
    // The lookup by position has no range check, so -1 must not reach it.
    return row < 0 ? QString() : value(row);
}

void KeyValueList::setValue(const QString& name, const QString& value) {
    setValue(rowNamed(name), value);
}
