/*
 * Presents the statistics rows as a Qt table model. refresh() builds a new copy of the rows when
 * the generation of the figures has moved on, and data() answers from that copy with text, sort
 * value or alignment. Only the state colour is looked up at the time of asking, in the device
 * table's palette.
 */
#include "monitor/gui/StatsModel.h"

#include "devices/DeviceTable.h"

#include <QColor>

namespace {
// The state's colour from the palette: what the user reads elsewhere as success and failure.
MarkerStyleId stateStyle(ModemState state) {
    switch (state) {
    case ModemState::Normal:
        return stDeviceState;
    case ModemState::Unstable:
        return stConf_04;
    case ModemState::Silent:
        return stNetLeave_04;
    }
    return stDeviceState;
}
} // namespace

StatsModel::StatsModel(const ModemStats& stats, const DeviceTable& table, QObject* parent)
    : QAbstractTableModel(parent), stats_(stats), table_(table) {
    refresh();
}

// Cells of a table have no children, so a valid parent has no rows.
int StatsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int StatsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : StatsColumnCount();
}

QVariant StatsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const StatsRow& row = rows_[size_t(index.row())];
    const QVariant& value = row.values[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return StatsCellText(index.column(), value);
    case SortRole:
        return value;
    case Qt::BackgroundRole:
        if (index.column() != StatsStateColumn()) return {};
        return QColor::fromRgb(table_.markerColours()[stateStyle(row.state)]);
    case Qt::TextAlignmentRole:
        // Texts keep the default alignment. The state is stored as a number, so its type does not
        // give it away and it is excluded by column.
        if (value.typeId() == QMetaType::QString || index.column() == StatsStateColumn()) return {};
        return int(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant StatsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return StatsColumnTitle(section);
}

void StatsModel::refresh() {
    // shown_ starts at the largest quint64, so the constructor's call gets past this test at an
    // ordinary generation and fills the model.
    if (stats_.generation() == shown_) return;
    shown_ = stats_.generation();
    std::vector<StatsRow> rows = BuildStatsRows(stats_, table_);
    // A changed number of rows has to be announced as a reset. With the same number only the cells
    // are reported as changed, which lets a view keep its selection and scroll position.
    if (rows.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    rows_ = std::move(rows);
    // Without rows there is no valid first or last index to report.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {Qt::DisplayRole, SortRole, Qt::BackgroundRole});
}
