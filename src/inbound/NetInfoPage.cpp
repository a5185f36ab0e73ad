/*
 * Presents the last neighbourhood report to the views: a read-only table of neighbours and three
 * labels for the node itself. The two parts are filled separately, the table through
 * `setNeighbours` with a model reset and the labels through `setNode` with one signal.
 */
#include "inbound/NetInfoPage.h"

#include <array>

namespace {
// In the order of the enum Column, which is used as the index.
const std::array<const char*, NeighbourTable::kColumnCount> kCaptions{
    "Серийный номер соседнего узла", "Идентификатор соседнего узла",
    "Качество связи с соседним узлом", "Соседний узел",
    "Доступность соседнего узла для новых подключений"};
} // namespace

NeighbourTable::NeighbourTable(QObject* parent) : QAbstractTableModel(parent) {}

// The table is flat: a valid parent is a cell, and cells have no children.
int NeighbourTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int NeighbourTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant NeighbourTable::data(const QModelIndex& index, int role) const {
    // The index is checked before its row is used, because rows_ is accessed without a bounds
    // check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) return {};
    const Neighbour& n = rows_[size_t(index.row())];
    switch (index.column()) {
    case Serial:
        return n.sn;
    case Identifier:
        return n.id;
    case LinkQuality:
        return QString::number(n.linkQuality);
    case Relation:
        return n.relation;
    case Availability:
        return n.availability;
    }
    return {};
}

QVariant NeighbourTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kColumnCount)
        return {};
    return QString::fromUtf8(kCaptions[size_t(section)]);
}

void NeighbourTable::setNeighbours(std::vector<Neighbour> rows) {
    // The rows may change only between these two calls; views then drop their old indexes and read
    // the row count again.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

NetInfoPage::NetInfoPage(QObject* parent) : QObject(parent) {}

void NetInfoPage::setNode(const QString& sn, const QString& nad, const QString& nnd) {
    cnetinfoSN_ = sn;
    cnetinfoNAD_ = nad;
    cnetinfoNND_ = nnd;
    // Emitted after all three fields are set, so a slot never reads a mix of two nodes; it is sent
    // even when nothing changed.
    Q_EMIT nodeChanged();
}
