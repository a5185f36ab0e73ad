#pragma once

#include <QAbstractTableModel>

class DeviceTable;

// The new-row line above the device table: one row with the hint "добавить". A value entered
// in it appends a row to the table holding that value, with the table's validation.
class NewRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit NewRowModel(DeviceTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    DeviceTable& table_;
};
