#pragma once

#include <QAbstractTableModel>
#include <QObject>
#include <vector>

// One neighbour of a node's neighbourhood report, as shown.
struct Neighbour {
    QString sn; // 8-character serial number
    int id = 0; // identifier (network address)
    int linkQuality = 0;
    QString relation;
    QString availability;
};

// The neighbours of the last report: the grid `NetInfoView`.
class NeighbourTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Serial, Identifier, LinkQuality, Relation, Availability, kColumnCount };

    explicit NeighbourTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Neighbour& neighbour(int row) const { return rows_[size_t(row)]; }
    // One reset for a whole report.
    void setNeighbours(std::vector<Neighbour> rows);

private:
    std::vector<Neighbour> rows_;
};

// The page "Сетевое окружение": the node's labels and its neighbour grid.
class NetInfoPage : public QObject {
    Q_OBJECT
public:
    explicit NetInfoPage(QObject* parent = nullptr);

    QString cnetinfoSN() const { return cnetinfoSN_; }
    QString cnetinfoNAD() const { return cnetinfoNAD_; }
    QString cnetinfoNND() const { return cnetinfoNND_; }
    NeighbourTable& NetInfoView() { return view_; }
    const NeighbourTable& NetInfoView() const { return view_; }

    void setNode(const QString& sn, const QString& nad, const QString& nnd);

Q_SIGNALS:
    void nodeChanged();

private:
    QString cnetinfoSN_;
    QString cnetinfoNAD_;
    QString cnetinfoNND_;
    NeighbourTable view_;
};
