#pragma once

#include "monitor/StatsTable.h"

#include <QAbstractTableModel>

class DeviceTable;

// The statistics page's rows. refresh() takes the figures anew, only when they changed.
class StatsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role that sorts: numbers as numbers, the state by severity.
    static constexpr int SortRole = Qt::UserRole + 1;

    StatsModel(const ModemStats& stats, const DeviceTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void refresh();
    const std::vector<StatsRow>& rows() const { return rows_; }

private:
    const ModemStats& stats_;
    const DeviceTable& table_;
    std::vector<StatsRow> rows_;
    quint64 shown_ = ~quint64(0);
};
