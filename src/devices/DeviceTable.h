#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Columns of the device table, in item order (also the spreadsheet's column order).
enum DeviceColumn { tcSN, tcMAC, tcAdr, tcDevAlias, tcType, tcIndicator, tcColor, kDeviceColumnCount };

struct DeviceRow {
    QString sn;                // serial number, at most 9 characters, compared exactly
    QString mac;               // "0x 00 12 4B ..." text form
    std::optional<qint64> adr; // meter address; empty cell when unset
    QString alias;             // alias text form
    QString type;              // meter type; "Координатор" marks the coordinator
    int indicator = 0;
    int marker = 0;            // row marker: kind (high nibble) + outcome
};

inline constexpr int kBridgeModeOn = 0x11;

// The device table: the known modems and the meters behind them.
class DeviceTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Pick { First, Last };

    explicit DeviceTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const DeviceRow& row(int r) const { return rows_[size_t(r)]; }
    void setRows(std::vector<DeviceRow> rows);

    // Row index, or -1 when no row matches.
    int FindRowBySN(const QString& sn, Pick pick = Pick::First) const;
    int FindRowByAlias(const QString& alias, Pick pick = Pick::First) const;
    int FindRowByAddress(qint64 address) const;

    int RowMarker(int r) const { return rows_[size_t(r)].marker; }
    void SetRowMarker(int r, int marker);
    // Every matching row gets the marker in one update; with unlessBridge, rows in bridge
    // mode (0x11) keep theirs.
    void MarkRows(const std::function<bool(const DeviceRow&)>& match, int marker, bool unlessBridge);
    // Rows holding the marker lose it, then row r gets it (only one row shows it at a time).
    void MoveMarker(int marker, int r);
    void ClearIndicators();

private:
    std::vector<DeviceRow> rows_;
};
