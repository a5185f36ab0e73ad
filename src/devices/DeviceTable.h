#pragma once

#include "devices/RowStyles.h"
#include "link/ShortKeys.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// Columns of the device table, in item order (also the spreadsheet's column order).
enum DeviceColumn {
    tcSN,
    tcMAC,
    tcAdr,
    tcDevAlias,
    tcType,
    tcIndicator,
    tcColor,
    kDeviceColumnCount
};

// Columns the user sees and the spreadsheet save writes: tcSN to tcType.
inline constexpr int kVisibleColumnCount = tcType + 1;

struct DeviceRow {
    QString sn;                // serial number, at most 9 characters, compared exactly
    QString mac;               // "0x 00 12 4B ..." text form
    std::optional<qint64> adr; // meter address; empty cell when unset
    QString alias;             // alias text form
    QString type;              // meter type; "Координатор" marks the coordinator
    int indicator = 0;
    int marker = 0; // row marker: kind (high nibble) + outcome

    bool operator==(const DeviceRow&) const = default;
};

inline constexpr int kBridgeModeOn = 0x11;

// Roles of the indicator column: its image (IndicatorImage as int) and its description.
enum IndicatorRole { IndicatorImageRole = Qt::UserRole + 48, IndicatorTextRole };

// The MAC text form of 16 hexadecimal digits: "0x", then a blank and each pair of digits.
QString MacTextFromDigits(const QString& digits);

// Puts a cell value (empty, number or text) into a column, converted to the column's type.
// False, with the row unchanged, when the value does not convert.
bool StoreCell(DeviceRow& row, int column, const QVariant& cell);

// Rows by a short text key (serial number, alias), looked up for every router message.
using RowsByText = std::unordered_map<QString, std::vector<int>, ShortTextHash>;

// The device table: the known modems and the meters behind them.
class DeviceTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Pick { First, Last };
    // Whether the coordinator's address table holds a serial number.
    using SNLookup = std::function<bool(const QString& sn)>;

    explicit DeviceTable(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A user edit: refused edits keep the stored value, set lastError() and emit editRefused.
    // The read-only indicator column takes no value: a change through its editor sets 6.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    const DeviceRow& row(int r) const { return rows_[size_t(r)]; }
    const std::vector<DeviceRow>& rows() const { return rows_; }
    // Replaces every row at once, without validation (spreadsheet load, tests).
    void setRows(std::vector<DeviceRow> rows);
    // Writes or appends one row without validation (the copy from the address table).
    void setRow(int r, DeviceRow row);
    int appendRow(DeviceRow row);

    // The reason an edit of row r would be refused, or an empty text when it is accepted.
    QString ValidateEdit(int r, int column, const QVariant& value) const;
    const QString& lastError() const { return lastError_; }

    // Row index, or -1 when no row matches.
    int FindRowBySN(const QString& sn, Pick pick = Pick::First) const;
    int FindRowByAlias(const QString& alias, Pick pick = Pick::First) const;
    int FindRowByAddress(qint64 adr) const;
    // Serial number of the first or last "Координатор" row; empty when there is none.
    QString FindCoordinatorSN(Pick pick) const;
    // Callers that demand exactly one coordinator check this count first.
    int CountCoordinators() const;

    // Address-table membership: the address-table model plugs its lookup in here.
    void setAddressTableLookup(SNLookup inAddressTable);
    bool InAddressTable(int r) const;
    // The address table changed: every row's style may have changed.
    void AddressTableChanged();

    // Background colours of the marker styles (the palette's colours).
    const MarkerColours& markerColours() const { return colours_; }
    void setMarkerColours(const MarkerColours& colours);
    RowStyle rowStyle(int r) const;

    // Items of the serial-number choice lists cSN, cSN2, cNetSN and eRestartSN.
    const QStringList& SNChoices() const { return snChoices_; }
    // Sets the choice lists to the rows' serial numbers in table order (the load does this).
    void RefillSNChoices();

    int RowMarker(int r) const { return rows_[size_t(r)].marker; }
    void SetRowMarker(int r, int marker);
    // Every matching row gets the marker in one update; with unlessBridge, rows in bridge
    // mode (0x11) keep theirs.
    void MarkRows(const std::function<bool(const DeviceRow&)>& match, int marker,
                  bool unlessBridge);
    // Every row with this serial number (or alias) gets the marker, as MarkRows does.
    void MarkRowsWithSN(const QString& sn, int marker, bool unlessBridge);
    void MarkRowsWithAlias(const QString& alias, int marker, bool unlessBridge);
    // Rows holding the marker lose it, then row r gets it (only one row shows it at a time).
    void MoveMarker(int marker, int r);
    void ClearIndicators();

Q_SIGNALS:
    void editRefused(const QString& reason);
    // Serial numbers, types or the rows themselves may have changed (not only markers).
    void rowKeysChanged();
    void snChoicesChanged();

private:
    // Row styles depend on every column, so changes repaint whole rows.
    void rowsChanged(int first, int last);
    void restyleAllRows();

    // Rows by serial number, alias and address, built on the first lookup after a change:
    // router data and confirmations look rows up for every message.
    struct Lookup {
        RowsByText bySN;
        RowsByText byAlias;
        QHash<qint64, int> byAddress;
        int firstCoordinator = -1;
        int lastCoordinator = -1;
        bool built = false;
    };
    const Lookup& lookup() const;
    void keysChanged() {
        lookup_.built = false;
        moved_.clear();
    }
    void markRowList(const std::vector<int>& rows, int marker, bool unlessBridge);
    mutable Lookup lookup_;

    // Where MoveMarker last put a marker (-1: nowhere). Until rows change or the marker is put
    // elsewhere by other means, no other row holds it: a move then touches two rows instead of
    // reading the whole table, for every request and every reply.
    struct MovedMarker {
        int marker;
        int row;
    };
    std::vector<MovedMarker> moved_;
    void forgetMoved(int marker) {
        std::erase_if(moved_, [marker](const MovedMarker& m) { return m.marker == marker; });
    }

    std::vector<DeviceRow> rows_;
    QString lastError_;
    SNLookup inAddressTable_;
    MarkerColours colours_ = DefaultMarkerColours();
    QStringList snChoices_;
};
