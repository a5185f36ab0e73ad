#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <vector>

class Readings;

// One row per meter and register of the latest readings: serial number, address, register,
// value, unit, when read, how long ago, and the meter's state.
class ReadingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SN, Address, Register, Value, Unit, Time, Age, State, ColumnCount };
    static constexpr int SortRole = Qt::UserRole;

    explicit ReadingsModel(const Readings& readings, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes the latest values again.
    void refresh();
    // "12 с", "5 мин", "3 ч", "2 сут" from milliseconds.
    static QString AgeText(qint64 ms);
    // At most three decimals, without trailing zeros: 229.161, 8578.25, 50.
    static QString ValueText(double value);

private:
    struct Row {
        QString sn;
        int address;
        QString name;
        double value;
        QString unit;
        qint64 timeMs;
        bool silent;
    };

    const Readings& readings_;
    std::vector<Row> rows_;
};
