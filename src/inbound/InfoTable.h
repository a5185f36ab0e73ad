#pragma once

#include "devices/RowStyles.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <map>

class DeviceTable;

// One record of the coordinator's address table, as stored; a record not yet received is empty.
struct InfoRecord {
    int num = 0;
    QString sn;    // serial number, up to 9 characters
    QString mac;   // 16 upper-case hexadecimal digits
    QString alias; // alias text form
    int dID = 0;   // router identifier (network address)
    int pID = 0;   // parent node's identifier
    QString status;
    bool filled = false;
};

// The coordinator's address table: records placed by row number (number n at index n - 1).
// Serial numbers show without their first character, MACs as "0x" and eight groups.
class InfoTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colNum, colSN, colMAC, colDevAlias, coldID, colpID, colStatus, kColumnCount };
    static constexpr int StoredRole = Qt::UserRole; // the stored value behind a cell

    explicit InfoTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // An empty record where none was received.
    const InfoRecord& record(int index) const;
    // Grows or shrinks to `count` records; records kept keep their contents.
    void setRecordCount(int count);
    // False, writing nothing, when the index is outside the records.
    bool setRecord(int index, const InfoRecord& record);
    void clear();
    // Whether a stored serial number equals `sn`.
    bool containsSN(const QString& sn) const;

    // Joins the two tables: each colours its rows by the other's serial numbers, and each
    // restyles its rows when the other changes.
    void linkDeviceTable(DeviceTable& devices);

private:
    RowStyle styleOf(const InfoRecord& r) const;
    void recordsChanged();
    void restyleAllRows();

    // The announced count sizes the grid; only received records take memory, since a garbled
    // answer may announce 65,535 rows and send one.
    int count_ = 0;
    std::map<int, InfoRecord> records_; // by index
    mutable QSet<QString> serials_; // stored serial numbers, rebuilt on the first lookup
    mutable bool serialsBuilt_ = false;
    QPointer<DeviceTable> devices_;
};

// "0x" followed by a blank and two digits for each pair of the hexadecimal text.
QString GroupedHex(const QString& digits);
