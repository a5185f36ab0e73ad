/*
 * Holds the device rows in a vector and serves them as an editable Qt table model. Searches by
 * serial number, alias, address and coordinator go through an index that lookup() builds on
 * demand. Changes to row contents or row count call keysChanged, then notify the views, then emit
 * rowKeysChanged; marker and indicator changes skip this, as the index does not hold them. Row
 * styles are not stored but worked out on request from the row, the address-table callback and the
 * colours. Marker writers other than MoveMarker call forgetMoved first, because MoveMarker relies
 * on the place it noted.
 */
#include "devices/DeviceTable.h"

#include "devices/CellValue.h"
#include "devices/DeviceTexts.h"
#include "devices/IndicatorItems.h"

#include <algorithm>
#include <climits>
#include <utility>

// Takes the digits in pairs, so "00124B" becomes "0x 00 12 4B". An odd last digit is dropped, and
// empty input gives "0x" alone.
QString MacTextFromDigits(const QString& digits) {
    QString text = QStringLiteral("0x");
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        text += u' ' + digits.mid(i, 2);
    return text;
}

// On false the row is left unchanged. An empty cell clears the address, but sets an indicator or
// marker to 0.
bool StoreCell(DeviceRow& row, int column, const QVariant& cell) {
    std::optional<qint64> number;
    switch (column) {
    case tcSN:
        row.sn = CellToText(cell);
        return true;
    case tcMAC:
        row.mac = CellToText(cell);
        return true;
    case tcDevAlias:
        row.alias = CellToText(cell);
        return true;
    case tcType:
        row.type = CellToText(cell);
        return true;
    case tcAdr:
        if (!CellToInt64(cell, &number)) return false;
        row.adr = number;
        return true;
    case tcIndicator:
    case tcColor:
        // The range is checked before the value is narrowed to int, so 2147483648 is refused
        // instead of wrapping to a negative number.
        if (!CellToInt64(cell, &number) || number.value_or(0) < INT_MIN ||
            number.value_or(0) > INT_MAX)
            return false;
        (column == tcIndicator ? row.indicator : row.marker) = int(number.value_or(0));
        return true;
    default:
        return false;
    }
}

DeviceTable::DeviceTable(QObject* parent) : QAbstractTableModel(parent) {}

int DeviceTable::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent counts none; columnCount follows the same rule.
    return parent.isValid() ? 0 : int(rows_.size());
}

int DeviceTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kDeviceColumnCount;
}

QVariant DeviceTable::data(const QModelIndex& index, int role) const {
    // Turns away indexes of another model or outside the current rows, which keeps the access to
    // rows_ below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const DeviceRow& r = rows_[size_t(index.row())];
    // Addresses show as stored and typed, without the locale's digit grouping.
    if (role == Qt::DisplayRole && index.column() == tcAdr)
        return r.adr ? QVariant(QString::number(*r.adr)) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case tcSN:
            return r.sn;
        case tcMAC:
            return r.mac;
        // Only the edit role gets here for this column, and it receives the number itself rather
        // than text.
        case tcAdr:
            return r.adr ? QVariant(*r.adr) : QVariant();
        case tcDevAlias:
            return r.alias;
        case tcType:
            return r.type;
        case tcIndicator:
            return r.indicator;
        case tcColor:
            return r.marker;
        }
        break;
    case IndicatorImageRole:
        return index.column() == tcIndicator ? QVariant(int(IndicatorItemOf(r.indicator).image))
                                             : QVariant();
    case IndicatorTextRole:
        return index.column() == tcIndicator ? QVariant(IndicatorItemOf(r.indicator).description)
                                             : QVariant();
    // The style belongs to the whole row, so these roles answer alike in each column.
    case Qt::ToolTipRole:
    case RowBackgroundRole:
    case RowTextRole:
    case RowUnderlineRole:
        return RowStyleData(rowStyle(index.row()), role);
    default:
        break;
    }
    return {};
}

QVariant DeviceTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // Columns past the visible ones get an empty caption instead of reading beyond kCaptions.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < kVisibleColumnCount ? device_texts::kCaptions[section]
                                                             : QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DeviceTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // setData checks this flag too, so the columns past the visible ones cannot be changed through
    // it, apart from the indicator, which it handles earlier.
    if (index.isValid() && index.column() < kVisibleColumnCount) flags |= Qt::ItemIsEditable;
    return flags;
}

// An empty result means the edit is accepted. Serial numbers must be unique and only one row may
// be the coordinator. With r outside the table, such as -1, the value is compared with all rows,
// which suits a row not yet added.
QString DeviceTable::ValidateEdit(int r, int column, const QVariant& value) const {
    // A value left as it is changes nothing and is never refused.
    const auto otherRowHas = [this, r](const QString& text, QString DeviceRow::*field) {
        // Tested before the search because setRows does not check for duplicates: if two rows
        // already share a serial number, storing it again in either one passes.
        if (r >= 0 && r < int(rows_.size()) && rows_[size_t(r)].*field == text) return false;
        for (int i = 0; i < int(rows_.size()); ++i)
            if (i != r && rows_[size_t(i)].*field == text) return true;
        return false;
    };
    switch (column) {
    case tcSN:
        return otherRowHas(CellToText(value), &DeviceRow::sn) ? device_texts::kSNTaken : QString();
    case tcType: {
        const QString type = CellToText(value);
        return type == device_texts::kCoordinator && otherRowHas(type, &DeviceRow::type)
                   ? device_texts::kCoordinatorTaken
                   : QString();
    }
    default:
        return {};
    }
}

bool DeviceTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The value passed in is ignored: an edit of this column only sets the indicator to
    // kIndicatorEdited. It is handled before the flags check, so it does not depend on the column
    // being editable.
    if (role == Qt::EditRole && index.column() == tcIndicator &&
        checkIndex(index, CheckIndexOption::IndexIsValid)) {
        DeviceRow& edited = rows_[size_t(index.row())];
        if (edited.indicator != kIndicatorEdited) {
            edited.indicator = kIndicatorEdited;
            rowsChanged(index.row(), index.row());
        }
        return true;
    }
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int r = index.row();
    // A successful check also clears the text left by an earlier refusal.
    lastError_ = ValidateEdit(r, index.column(), value);
    if (!lastError_.isEmpty()) {
        Q_EMIT editRefused(lastError_);
        return false;
    }
    // The edit is tried on a copy, so a refused value leaves the row untouched and an equal one
    // sends no signals.
    DeviceRow edited = rows_[size_t(r)];
    if (!StoreCell(edited, index.column(), value)) {
        lastError_ = device_texts::kBadAddress;
        Q_EMIT editRefused(lastError_);
        return false;
    }
    if (edited != rows_[size_t(r)]) {
        rows_[size_t(r)] = std::move(edited);
        keysChanged();
        rowsChanged(r, r);
        Q_EMIT rowKeysChanged();
    }
    return true;
}

bool DeviceTable::insertRows(int row, int count, const QModelIndex& parent) {
    // A row equal to the current count is allowed and appends.
    if (parent.isValid() || row < 0 || row > int(rows_.size()) || count < 1) return false;
    // Qt wants the last row inclusive: three rows inserted at 2 are announced as 2 to 4.
    beginInsertRows({}, row, row + count - 1);
    rows_.insert(rows_.begin() + row, size_t(count), DeviceRow{});
    // Runs before the views are told, so that it has done its work when a receiver of the signals
    // searches the table.
    keysChanged();
    endInsertRows();
    Q_EMIT rowKeysChanged();
    return true;
}

bool DeviceTable::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count < 1 || row + count > int(rows_.size())) return false;
    beginRemoveRows({}, row, row + count - 1);
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    keysChanged();
    endRemoveRows();
    Q_EMIT rowKeysChanged();
    return true;
}

// Skips ValidateEdit, so the caller answers for unique serial numbers. An equal row or an index
// out of range does nothing.
void DeviceTable::setRow(int r, DeviceRow row) {
    if (r < 0 || r >= int(rows_.size()) || rows_[size_t(r)] == row) return;
    rows_[size_t(r)] = std::move(row);
    keysChanged();
    rowsChanged(r, r);
    Q_EMIT rowKeysChanged();
}

// Returns the new row's index, which is the row count before the call.
int DeviceTable::appendRow(DeviceRow row) {
    const int r = int(rows_.size());
    beginInsertRows({}, r, r);
    rows_.push_back(std::move(row));
    keysChanged();
    endInsertRows();
    Q_EMIT rowKeysChanged();
    return r;
}

// The reset makes views drop their selection and persistent indexes, so this is meant for
// replacing the whole table.
void DeviceTable::setRows(std::vector<DeviceRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    keysChanged();
    endResetModel();
    Q_EMIT rowKeysChanged();
}

// Rows are visited from the top, so each list of rows is in ascending order; pickRow and
// markRowList rely on that. The reference shows the table as it is now and should not be kept
// across changes.
const DeviceTable::Lookup& DeviceTable::lookup() const {
    if (lookup_.built) return lookup_;
    lookup_ = {};
    for (int r = 0; r < int(rows_.size()); ++r) {
        const DeviceRow& row = rows_[size_t(r)];
        lookup_.bySN[row.sn].push_back(r);
        lookup_.byAlias[row.alias].push_back(r);
        // Of several rows with one address the topmost is kept; rows without an address are not
        // indexed.
        if (row.adr && !lookup_.byAddress.contains(*row.adr)) lookup_.byAddress.insert(*row.adr, r);
        if (row.type == device_texts::kCoordinator) {
            // With coordinators in rows 2 and 5 the first stays 2 and the last ends as 5; a single
            // one sets both.
            if (lookup_.firstCoordinator < 0) lookup_.firstCoordinator = r;
            lookup_.lastCoordinator = r;
        }
    }
    lookup_.built = true;
    return lookup_;
}

namespace {
const std::vector<int>& rowsWith(const RowsByText& index, const QString& key) {
    // Gives a missing key an empty list that lives on, since the function returns a reference.
    static const std::vector<int> none;
    const auto found = index.find(key);
    return found == index.end() ? none : found->second;
}

// For a key held by rows 1 and 4, First gives 1 and the other choice 4; an unknown key gives -1.
int pickRow(const RowsByText& index, const QString& key, DeviceTable::Pick pick) {
    const std::vector<int>& rows = rowsWith(index, key);
    if (rows.empty()) return -1;
    return pick == DeviceTable::Pick::First ? rows.front() : rows.back();
}
} // namespace

int DeviceTable::FindRowBySN(const QString& sn, Pick pick) const {
    return pickRow(lookup().bySN, sn, pick);
}

int DeviceTable::FindRowByAlias(const QString& alias, Pick pick) const {
    return pickRow(lookup().byAlias, alias, pick);
}

int DeviceTable::FindRowByAddress(qint64 adr) const {
    return lookup().byAddress.value(adr, -1);
}

// An empty result means that there is no coordinator, or that its row has no serial number.
QString DeviceTable::FindCoordinatorSN(Pick pick) const {
    const int r = pick == Pick::First ? lookup().firstCoordinator : lookup().lastCoordinator;
    return r < 0 ? QString() : rows_[size_t(r)].sn;
}

// Counts the rows directly, as the index keeps only the first and the last coordinator.
int DeviceTable::CountCoordinators() const {
    return int(std::count_if(rows_.begin(), rows_.end(), [](const DeviceRow& row) {
        return row.type == device_texts::kCoordinator;
    }));
}

// The callback is asked anew for each style, so when its answers change AddressTableChanged has to
// be called to repaint. While none is set, no row counts as being in the address table.
void DeviceTable::setAddressTableLookup(SNLookup inAddressTable) {
    inAddressTable_ = std::move(inAddressTable);
    AddressTableChanged();
}

// The row is not checked here or in rowStyle; callers must pass a valid one.
bool DeviceTable::InAddressTable(int r) const {
    return inAddressTable_ && inAddressTable_(rows_[size_t(r)].sn);
}

void DeviceTable::AddressTableChanged() {
    restyleAllRows();
}

void DeviceTable::setMarkerColours(const MarkerColours& colours) {
    if (colours == colours_) return;
    colours_ = colours;
    restyleAllRows();
}

RowStyle DeviceTable::rowStyle(int r) const {
    return DeviceRowStyle(rows_[size_t(r)], InAddressTable(r), colours_);
}

void DeviceTable::restyleAllRows() {
    // Without rows there is no last cell to name in the signal.
    if (rows_.empty()) return;
    // Only style roles are named, since the cell values stay as they were.
    Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, kDeviceColumnCount - 1),
                       {Qt::ToolTipRole, RowBackgroundRole, RowTextRole, RowUnderlineRole});
}

// Holds one entry for each row in table order, repeated and empty serial numbers included.
void DeviceTable::RefillSNChoices() {
    snChoices_.clear();
    for (const DeviceRow& row : rows_)
        snChoices_.append(row.sn);
    Q_EMIT snChoicesChanged();
}

void DeviceTable::rowsChanged(int first, int last) {
    // Style roles are included because a row's style is worked out from its data.
    static const QList<int> roles = {Qt::DisplayRole,    Qt::EditRole,     Qt::ToolTipRole,
                                     RowBackgroundRole,  RowTextRole,      RowUnderlineRole,
                                     IndicatorImageRole, IndicatorTextRole};
    Q_EMIT dataChanged(index(first, 0), index(last, kDeviceColumnCount - 1), roles);
}

void DeviceTable::SetRowMarker(int r, int marker) {
    if (r < 0 || r >= int(rows_.size()) || rows_[size_t(r)].marker == marker) return;
    // MoveMarker later visits only the row it noted and the new one. Unless the noted place is
    // forgotten, a marker set here would stay behind after the next move.
    forgetMoved(marker);
    rows_[size_t(r)].marker = marker;
    rowsChanged(r, r);
}

namespace {
// Sets the row's marker; rows in bridge mode keep theirs when asked. True when it changed.
bool remark(DeviceRow& row, int marker, bool unlessBridge) {
    if ((unlessBridge && row.marker == kBridgeModeOn) || row.marker == marker) return false;
    row.marker = marker;
    return true;
}
} // namespace

// Sends one signal for the span from the first to the last changed row: changes in rows 2, 5 and 9
// are reported as 2 to 9. If nothing changed, no signal goes out.
void DeviceTable::MarkRows(const std::function<bool(const DeviceRow&)>& match, int marker,
                           bool unlessBridge) {
    forgetMoved(marker);
    int first = -1;
    int last = -1;
    for (int r = 0; r < int(rows_.size()); ++r) {
        if (!match(rows_[size_t(r)]) || !remark(rows_[size_t(r)], marker, unlessBridge)) continue;
        if (first < 0) first = r;
        last = r;
    }
    if (first >= 0) rowsChanged(first, last);
}

// The rows must be valid and in ascending order, or first and last would not enclose the changes.
// The lists of lookup() meet this.
void DeviceTable::markRowList(const std::vector<int>& rows, int marker, bool unlessBridge) {
    forgetMoved(marker);
    int first = -1;
    int last = -1;
    for (int r : rows) {
        if (!remark(rows_[size_t(r)], marker, unlessBridge)) continue;
        if (first < 0) first = r;
        last = r;
    }
    if (first >= 0) rowsChanged(first, last);
}

void DeviceTable::MarkRowsWithSN(const QString& sn, int marker, bool unlessBridge) {
    // The list is a reference into the index. It holds through the loop because markers are not
    // part of the index and the signal goes out only afterwards.
    markRowList(rowsWith(lookup().bySN, sn), marker, unlessBridge);
}

void DeviceTable::MarkRowsWithAlias(const QString& alias, int marker, bool unlessBridge) {
    markRowList(rowsWith(lookup().byAlias, alias), marker, unlessBridge);
}

// Leaves the marker on row r alone and sets its former row to 0. A row outside the table becomes
// -1, which takes the marker off altogether. The first move of a marker scans all rows, later ones
// touch at most two: from 3 to 7 only those rows are looked at.
void DeviceTable::MoveMarker(int marker, int r) {
    const int count = int(rows_.size());
    if (r < 0 || r >= count) r = -1;
    // A row that keeps the marker is not repainted; only rows that change are.
    const auto move = [&](int i) {
        int& held = rows_[size_t(i)].marker;
        // Row r takes the marker, another row holding it drops to 0, and a row that has since
        // received a different marker keeps that.
        const int wanted = i == r ? marker : held == marker ? 0 : held;
        if (held == wanted) return;
        held = wanted;
        rowsChanged(i, i);
    };
    // The place is noted before any signal goes: a receiver that marks rows in turn finds it.
    const auto last = std::find_if(moved_.begin(), moved_.end(),
                                   [marker](const MovedMarker& m) { return m.marker == marker; });
    if (last == moved_.end()) {
        moved_.push_back({marker, r});
        // No place is known yet, so strays of this marker may be anywhere and the whole table is
        // gone through.
        for (int i = 0; i < count; ++i)
            move(i);
        return;
    }
    // If the old and new rows are the same, both calls find the marker in place and send nothing.
    const int from = std::exchange(last->row, r);
    if (from >= 0) move(from);
    if (r >= 0) move(r);
}

// Resets the marker in all rows, bridge mode included; the indicator field itself is not touched.
void DeviceTable::ClearIndicators() {
    MarkRows([](const DeviceRow&) { return true; }, 0, false);
}
