/*
 * Tests DeviceTable as a bare Qt item model, without any widgets. Each test fills its own table
 * with rows built by device() and then edits, marks or queries it. Two ways of writing are kept
 * apart: setData() validates and may refuse, leaving the reason in lastError(), while setRows(),
 * setRow() and appendRow() store rows as given. Marker tests read back the whole marker column
 * through markersOf(), so a change to a wrong row shows up too. The data-driven tests take their
 * cases from the function of the same name ending in _data.
 */
#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString kCoord = device_texts::kCoordinator;
const QString kOrnik = QStringLiteral("ОРНИК-совместимый");

// An omitted address stays an empty optional, which is not the same as address 0: lookups() relies
// on that when it searches for 0 and expects nothing. Marker 0 means that the row carries no
// marker.
DeviceRow device(const QString& sn, const QString& type, std::optional<qint64> adr = {},
                 const QString& alias = {}, int marker = 0) {
    DeviceRow row;
    row.sn = sn;
    row.type = type;
    row.adr = adr;
    row.alias = alias;
    row.marker = marker;
    return row;
}

// Returns the markers in row order, so one comparison proves both that the intended rows changed
// and that their neighbours did not.
QList<int> markersOf(const DeviceTable& table) {
    QList<int> out;
    for (const DeviceRow& row : table.rows())
        out << row.marker;
    return out;
}
} // namespace

class TestDeviceTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelTester();
    void headersAndFlags();
    void validation_data();
    void validation();
    void lookups();
    void markers_data();
    void markers();
    void markerChangeRepaintsWholeRow();
    void movedMarkerFollowsOtherChanges();
    void addressTableMembership();
    void copyWritesWithoutValidation();
};

void TestDeviceTable::modelTester() {
    DeviceTable table;
    // The tester listens to the model's signals from here on and turns any inconsistency into a
    // test failure. The steps below therefore matter as much for the signals they cause as for
    // their return values.
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.setRows({device("A1", kCoord, 1), device("B2", kOrnik, 2), device("", "")});
    // The rows are now A1, two empty ones, B2 and the old empty one. Row 1 then becomes C3, and
    // row 2 is refused A1 because row 0 holds it.
    QVERIFY(table.insertRows(1, 2));
    QVERIFY(table.setData(table.index(1, tcSN), QStringLiteral("C3")));
    QVERIFY(table.setData(table.index(1, tcAdr), QStringLiteral("77")));
    QVERIFY(!table.setData(table.index(2, tcSN), QStringLiteral("A1")));
    table.MoveMarker(0x60, 3);
    table.ClearIndicators();
    QVERIFY(table.removeRows(0, 2));
    // Three rows are left after the removal above. Rows 2 to 6 run past the end, so the call is
    // refused as a whole instead of being trimmed to the one row that exists.
    QVERIFY(!table.removeRows(2, 5));
    table.setRows({});
    QCOMPARE(table.rowCount(), 0);
}

void TestDeviceTable::headersAndFlags() {
    DeviceTable table;
    table.setRows({device("A1", kCoord)});
    // Five captioned columns come first, and two more follow that have no place in the caption
    // check below.
    QCOMPARE(table.columnCount(), 7);
    QStringList captions;
    for (int c = 0; c < kVisibleColumnCount; ++c)
        captions << table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(captions,
             (QStringList{"Серийный номер", "MAC-адрес", "Адрес", "Имя", "Тип счетчика"}));
    for (int c = 0; c < kVisibleColumnCount; ++c)
        QVERIFY(table.flags(table.index(0, c)) & Qt::ItemIsEditable);
    // The missing flag keeps views from opening an editor here. It does not by itself mean that
    // setData() refuses the column.
    QVERIFY(!(table.flags(table.index(0, tcIndicator)) & Qt::ItemIsEditable));
    // A marker cannot be written as cell data. It changes through the marker methods, so the
    // refused write leaves it at 0.
    QVERIFY(!table.setData(table.index(0, tcColor), 0x41));
    QCOMPARE(table.RowMarker(0), 0);
}

// Each case edits one cell of the four-row table built in validation(): A1 is the coordinator with
// address 1, B2 has address 2, and rows 2 and 3 have no serial number. An empty error means the
// edit is accepted; otherwise the stored column names the old value, which must survive.
void TestDeviceTable::validation_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QVariant>("stored"); // what the cell holds afterwards

    const QString taken = device_texts::kSNTaken;
    QTest::newRow("duplicate SN") << 1 << int(tcSN) << QVariant("A1") << taken << QVariant("B2");
    QTest::newRow("own SN again") << 0 << int(tcSN) << QVariant("A1") << "" << QVariant("A1");
    QTest::newRow("new SN") << 1 << int(tcSN) << QVariant("C3") << "" << QVariant("C3");
    // Row 2 is empty as well, but writing back the value a cell already holds must not count as a
    // duplicate. Otherwise leaving the editor of such a cell unchanged would raise an error.
    QTest::newRow("empty SN left empty beside another empty SN")
        << 3 << int(tcSN) << QVariant("") << "" << QVariant("");
    // An empty text is compared like any other serial number. Rows 2 and 3 already hold it, so B2
    // may not be emptied.
    QTest::newRow("SN emptied beside an empty SN")
        << 1 << int(tcSN) << QVariant("") << taken << QVariant("B2");
    QTest::newRow("SN compared exactly")
        << 1 << int(tcSN) << QVariant("a1") << "" << QVariant("a1");
    // The trailing blank is neither trimmed nor ignored, so this text differs from A1 and is
    // stored with the blank.
    QTest::newRow("SN with blank") << 1 << int(tcSN) << QVariant("A1 ") << "" << QVariant("A1 ");
    QTest::newRow("second coordinator") << 1 << int(tcType) << QVariant(kCoord)
                                        << device_texts::kCoordinatorTaken << QVariant(kOrnik);
    QTest::newRow("coordinator on its own row")
        << 0 << int(tcType) << QVariant(kCoord) << "" << QVariant(kCoord);
    QTest::newRow("other type beside a coordinator")
        << 2 << int(tcType) << QVariant("ТАВЕР 1хх/3хх") << "" << QVariant("ТАВЕР 1хх/3хх");
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit integer can hold. The
    // case fails if the address passes through a narrower type than qint64.
    QTest::newRow("address text") << 1 << int(tcAdr) << QVariant("4294967296") << ""
                                  << QVariant(qint64(4294967296));
    // Clearing the text removes the address. The cell then returns an invalid QVariant, not 0.
    QTest::newRow("address emptied") << 1 << int(tcAdr) << QVariant("") << "" << QVariant();
    QTest::newRow("address not a number") << 1 << int(tcAdr) << QVariant("восемь")
                                          << device_texts::kBadAddress << QVariant(qint64(2));
    QTest::newRow("MAC") << 1 << int(tcMAC) << QVariant("0x 00 12 4B 00 01 02 03 04") << ""
                         << QVariant("0x 00 12 4B 00 01 02 03 04");
}

void TestDeviceTable::validation() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, error);
    QFETCH(QVariant, stored);

    DeviceTable table;
    table.setRows(
        {device("A1", kCoord, 1), device("B2", kOrnik, 2), device("", ""), device("", kOrnik)});
    // The spy has to exist before the edit, since it records just the signals sent after its
    // creation.
    QSignalSpy refused(&table, &DeviceTable::editRefused);
    // The outcome must agree in four places: the return value, lastError(), the number of
    // editRefused signals and the value read back. An accepted edit leaves lastError() empty.
    QCOMPARE(table.setData(table.index(row, column), value), error.isEmpty());
    QCOMPARE(table.lastError(), error);
    QCOMPARE(refused.size(), error.isEmpty() ? 0 : 1);
    QCOMPARE(table.data(table.index(row, column), Qt::EditRole), stored);
}

void TestDeviceTable::lookups() {
    DeviceTable table;
    QCOMPARE(table.FindCoordinatorSN(DeviceTable::Pick::First), QString());
    QCOMPARE(table.FindRowByAddress(5), -1);
    // R1 occurs in rows 0 and 2 and the coordinators are rows 1 and 3, so Pick::First and
    // Pick::Last give different answers. Row 4 has the type in lower case and is not counted as a
    // coordinator.
    table.setRows({device("R1", kOrnik, 5, "0x 00 00 00 00 00 00 00 01"), device("C1", kCoord, 7),
                   device("R1", kOrnik, 5, "0x 00 00 00 00 00 00 00 01"), device("C2", kCoord, {}),
                   device("R3", "координатор", 9)});
    QCOMPARE(table.FindRowBySN("R1"), 0);
    QCOMPARE(table.FindRowBySN("R1", DeviceTable::Pick::Last), 2);
    QCOMPARE(table.FindRowBySN("r1"), -1);
    QCOMPARE(table.FindRowByAlias("0x 00 00 00 00 00 00 00 01", DeviceTable::Pick::Last), 2);
    QCOMPARE(table.FindRowByAddress(5), 0);
    QCOMPARE(table.FindRowByAddress(9), 4);
    // C2 has no address, and a missing address must not be found as 0.
    QCOMPARE(table.FindRowByAddress(0), -1);
    QCOMPARE(table.FindCoordinatorSN(DeviceTable::Pick::First), QStringLiteral("C1"));
    QCOMPARE(table.FindCoordinatorSN(DeviceTable::Pick::Last), QStringLiteral("C2"));
    QCOMPARE(table.CountCoordinators(), 2);

    // Lookups follow edits, insertions and removals.
    QVERIFY(table.setData(table.index(0, tcSN), QStringLiteral("R9")));
    // Row 0 gives up both R1 and address 5. Searches for the old values must now reach the
    // duplicate in row 2, which a stale index would miss.
    QVERIFY(table.setData(table.index(0, tcAdr), 11));
    QCOMPARE(table.FindRowBySN("R9"), 0);
    QCOMPARE(table.FindRowBySN("R1"), 2);
    QCOMPARE(table.FindRowByAddress(11), 0);
    QCOMPARE(table.FindRowByAddress(5), 2);
    QVERIFY(table.insertRows(0, 1));
    QCOMPARE(table.FindRowBySN("R9"), 1);
    // This removes the inserted empty row and R9. What remains is C1, R1, C2, R3, so address 5 is
    // now found in row 1.
    QVERIFY(table.removeRows(0, 2));
    QCOMPARE(table.FindRowBySN("R9"), -1);
    QCOMPARE(table.FindRowByAddress(5), 1);
    table.appendRow(device("R7", kOrnik, 70));
    QCOMPARE(table.FindRowByAddress(70), table.rowCount() - 1);
    table.MarkRowsWithSN("R1", 0x21, true);
    QCOMPARE(table.RowMarker(1), 0x21);
}

// The event is a text that markers() compares literally. A misspelt one is not reported there but
// ends in the last branch, which clears the markers, so both places must be changed together.
void TestDeviceTable::markers_data() {
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QList<int>>("after");

    // Rows: sn R0, R1, R0 (a duplicate), R3.
    QTest::newRow("exclusion confirmation spares bridge mode")
        << QList<int>{0x11, 0x40, 0x11, 0} << "R0 0x41" << QList<int>{0x11, 0x40, 0x11, 0};
    QTest::newRow("configuration confirmation marks every row of the SN")
        << QList<int>{0x20, 0, 0x30, 0} << "R0 0x21" << QList<int>{0x21, 0, 0x21, 0};
    QTest::newRow("search confirmation marks every waiting row")
        << QList<int>{0x50, 0x51, 0x20, 0x54} << "search 0x58"
        << QList<int>{0x58, 0x58, 0x20, 0x58};
    // Row 0 loses 0x60 when row 3 receives it, while the 0x21 in row 1 is another marker and
    // stays.
    QTest::newRow("second data request moves 0x60")
        << QList<int>{0x60, 0x21, 0, 0} << "move 0x60 to 3" << QList<int>{0, 0x21, 0, 0x60};
    QTest::newRow("clearing removes bridge mode too")
        << QList<int>{0x11, 0x41, 0x70, 0x60} << "clear" << QList<int>{0, 0, 0, 0};
}

void TestDeviceTable::markers() {
    QFETCH(QList<int>, before);
    QFETCH(QString, event);
    QFETCH(QList<int>, after);

    DeviceTable table;
    const QStringList sns{"R0", "R1", "R0", "R3"};
    std::vector<DeviceRow> rows;
    // The loop reads four markers, so the before list of each case needs at least four entries.
    // The row number doubles as the address.
    for (int r = 0; r < 4; ++r)
        rows.push_back(device(sns[r], kOrnik, r, {}, before[r]));
    table.setRows(rows);

    if (event == "R0 0x41" || event == "R0 0x21") {
        // For "R0 0x41" the text from position 3 is "0x41". Base 16 accepts the 0x prefix, which
        // gives 65.
        const int marker = event.mid(3).toInt(nullptr, 16);
        table.MarkRows([](const DeviceRow& row) { return row.sn == "R0"; }, marker, true);
    } else if (event == "search 0x58") {
        // A search confirmation is matched by the marker a row holds, not by serial number, so
        // rows waiting with 0x50, 0x51 or 0x54 change together and 0x20 is left alone.
        table.MarkRows(
            [](const DeviceRow& row) {
                return row.marker == 0x50 || row.marker == 0x51 || row.marker == 0x54;
            },
            0x58, true);
    } else if (event == "move 0x60 to 3") {
        table.MoveMarker(0x60, 3);
    } else {
        table.ClearIndicators();
    }
    QCOMPARE(markersOf(table), after);
}

// A moved marker is found where it was last put, unless something else changed markers or rows
// since: then wherever it is.
void TestDeviceTable::movedMarkerFollowsOtherChanges() {
    DeviceTable table;
    table.setRows({device("R0", kOrnik, {}, {}, 0x60), device("R1", kOrnik), device("R2", kOrnik),
                   device("R3", kOrnik)});
    table.MoveMarker(0x60, 1); // the loaded one goes
    QCOMPARE(markersOf(table), (QList<int>{0, 0x60, 0, 0}));
    table.MoveMarker(0x70, 1); // another marker takes the row
    // Row 1 is where 0x60 was last put, but 0x70 has replaced it there. Clearing that remembered
    // row blindly would wipe out the 0x70.
    table.MoveMarker(0x60, 2);
    QCOMPARE(markersOf(table), (QList<int>{0, 0x70, 0x60, 0}));
    table.SetRowMarker(3, 0x60); // put there by other means
    // 0x60 now stands in rows 2 and 3, and both must lose it when it moves to row 0.
    table.MoveMarker(0x60, 0);
    QCOMPARE(markersOf(table), (QList<int>{0x60, 0x70, 0, 0}));
    QVERIFY(table.insertRows(0, 1));
    table.MoveMarker(0x70, 0); // the rows moved down by one
    QCOMPARE(markersOf(table), (QList<int>{0x70, 0x60, 0, 0, 0}));
    // R3 is in row 4 by now, so 0x70 stands in rows 0 and 4. The move to the nonexistent row 9 has
    // to clear both.
    table.MarkRowsWithSN(QStringLiteral("R3"), 0x70, false);
    table.MoveMarker(0x70, 9); // no such row: nobody keeps it
    QCOMPARE(markersOf(table), (QList<int>{0, 0x60, 0, 0, 0}));
    QSignalSpy changed(&table, &DeviceTable::dataChanged);
    table.MoveMarker(0x60, 1);
    QCOMPARE(changed.count(), 0); // nothing moved, nothing repainted
}

void TestDeviceTable::markerChangeRepaintsWholeRow() {
    DeviceTable table;
    table.setRows({device("R0", kOrnik), device("R1", kOrnik)});
    QSignalSpy changed(&table, &DeviceTable::dataChanged);
    table.SetRowMarker(1, 0x30);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), table.index(1, 0));
    // The signal must reach the last column, hidden ones included, because the marker affects the
    // look of the entire row. Setting the same marker again below sends nothing.
    QCOMPARE(changed[0][1].toModelIndex(), table.index(1, kDeviceColumnCount - 1));
    table.SetRowMarker(1, 0x30);
    QCOMPARE(changed.size(), 1);
}

void TestDeviceTable::addressTableMembership() {
    DeviceTable table;
    table.setRows({device("R0", kOrnik), device("R1", kOrnik)});
    QVERIFY(!table.InAddressTable(0));
    const QStringList addressTable{"R1"};
    QSignalSpy changed(&table, &DeviceTable::dataChanged);
    // The list is captured by reference and read when InAddressTable() is called later, so it must
    // outlive those calls. Installing the lookup sends one change signal, since membership affects
    // how rows look. Before that, no row counts as a member.
    table.setAddressTableLookup([&](const QString& sn) { return addressTable.contains(sn); });
    QCOMPARE(changed.size(), 1);
    QVERIFY(!table.InAddressTable(0));
    QVERIFY(table.InAddressTable(1));
}

void TestDeviceTable::copyWritesWithoutValidation() {
    // Sixteen hex digits become eight pairs separated by blanks, with 0x in front.
    QCOMPARE(MacTextFromDigits("0011223344556677"), QStringLiteral("0x 00 11 22 33 44 55 66 77"));
    DeviceTable table;
    table.setRows({device("012345678", kCoord, 5)});
    // This is a separate copy, so the new MAC reaches the table through setRow(). The address
    // survives because it travels in the copy.
    DeviceRow copy = table.row(0);
    copy.mac = MacTextFromDigits("0011223344556677");
    table.setRow(0, copy);
    QCOMPARE(table.row(0).mac, QStringLiteral("0x 00 11 22 33 44 55 66 77"));
    QCOMPARE(table.row(0).adr, qint64(5));
    // The same serial number and a second coordinator would both be refused by setData().
    // appendRow() takes the row and returns its index, 1.
    QCOMPARE(table.appendRow(device("012345678", kCoord)), 1);
    QCOMPARE(table.CountCoordinators(), 2);
}

// Models need no windows, so a core application is enough. The moc include below is required
// because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestDeviceTable)
#include "tst_devicetable.moc"
