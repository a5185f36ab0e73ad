/*
 * Drives the network operations on a station joined to a simulated network and checks the state
 * they leave behind: address table, row markers, indicator text and log. Each test starts its own
 * SimStation, so nothing carries over between tests. Those that aim at a router first fill the
 * device table, since a target is a row number in it. An operation's return value is checked at
 * once, while later effects are awaited with the QTRY macros, which keep the event loop running.
 */
#include "SimStation.h"

#include "commands/AddressTableOperations.h"
#include "commands/NetworkOperations.h"
#include "devices/DeviceTexts.h"

#include <QTest>

namespace {
// The scenario's device table: the coordinator, then routers 200000001 to 200000006.
void loadDevices(Station& station) {
    // Row 0 goes to the coordinator, so router n sits in row n: a target of row 2 is 200000002.
    // The tests rely on this match.
    std::vector<DeviceRow> rows;
    DeviceRow coordinator;
    coordinator.sn = QStringLiteral("100000000");
    coordinator.type = device_texts::kCoordinator;
    rows.push_back(coordinator);
    for (int n = 1; n <= 6; ++n) {
        DeviceRow router;
        router.sn = QStringLiteral("20000000%1").arg(n);
        router.mac = QStringLiteral("0x 00 12 4B 00 00 00 01 0%1").arg(n);
        rows.push_back(router);
    }
    station.table().setRows(rows);
}

// Looks only at the newest line, and only at its end, so whatever precedes the text does not
// matter. Call it before anything else is logged; the log must not be empty.
bool logged(Station& station, const QString& text) {
    return station.log().lines().last().endsWith(text);
}
} // namespace

// The network operations against the simulated network on a pseudo-terminal.
class TestNetworkSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressTableHoldsEveryRouter();
    void bridgeModeMarksTheRouter();
    void restartIsConfirmed();
    void exclusionAndSearchMarkTheirRows();
};

void TestNetworkSim::addressTableHoldsEveryRouter() {
    SimStation rig;
    QVERIFY(rig.start());
    QVERIFY(ReadWholeAddressTable(rig.station));
    // A reference to the live model, so the checks after the second read see its new contents.
    const InfoTable& table = rig.station.models().infoTable;
    QCOMPARE(table.rowCount(), 6);
    for (int n = 1; n <= 6; ++n)
        QCOMPARE(table.record(n - 1).sn, QStringLiteral("20000000%1").arg(n));
    QCOMPARE(rig.station.fields().AddressTableLines.size(), 7);

    QVERIFY(DeleteAddressTable(rig.station));
    QVERIFY(
        logged(rig.station, QStringLiteral("Подтверждение успешного удаления  таблицы  C5 00")));
    QVERIFY(ReadWholeAddressTable(rig.station)); // complete, though it has no rows
    QCOMPARE(table.rowCount(), 0);
    QVERIFY(rig.station.fields().AddressTableLines.isEmpty());
}

void TestNetworkSim::bridgeModeMarksTheRouter() {
    SimStation rig;
    QVERIFY(rig.start());
    loadDevices(rig.station);
    DeviceTable& table = rig.station.table();
    QVERIFY(BridgeModeOn(rig.station, DeviceRowTarget(rig.station, 2)));
    // Compared without waiting: the marker is 0x10 as soon as the call returns. QTRY_COMPARE then
    // runs the event loop, which lets it move on to 0x11, so the two checks cannot change places.
    QCOMPARE(table.RowMarker(2), 0x10);
    QTRY_COMPARE(table.RowMarker(2), 0x11);
    QVERIFY(logged(rig.station, QStringLiteral("Индикатор включения/выключения режима моста : "
                                               "команда выполнена успешно, режим моста включен")));
    QCOMPARE(rig.station.indicators().text(QStringLiteral("lBridgeModeinfo")),
             QStringLiteral("команда выполнена успешно, режим моста включен"));

    // Off names no router: every row in bridge mode shows it is off.
    QVERIFY(BridgeModeOff(rig.station));
    // Row 2 still holds 0x11 from the first half of the test; that is how switching off finds it.
    QTRY_COMPARE(table.RowMarker(2), 0x12);
    QVERIFY(logged(rig.station, QStringLiteral("режим моста выключен")));
}

void TestNetworkSim::restartIsConfirmed() {
    SimStation rig;
    QVERIFY(rig.start());
    loadDevices(rig.station);
    QVERIFY(CoordinatorRestart(rig.station, true));
    // The text arrives after the call has returned, hence the wait. It also guarantees that
    // first() below has a line to take.
    QTRY_VERIFY(
        rig.station.log().lines().filter(QStringLiteral("Перезагрузка координатора : ")).size() ==
        1);
    QVERIFY(rig.station.log()
                .lines()
                .filter(QStringLiteral("Перезагрузка координатора : "))
                .first()
                .endsWith(QStringLiteral(
                    "координатор осуществляет процедуру перезагрузки и переходит в режим "
                    "ожидания получения команды NET START")));
}

// Taken on at once (x1), done later (x2); a row in bridge mode keeps its marker throughout.
void TestNetworkSim::exclusionAndSearchMarkTheirRows() {
    SimStation rig;
    QVERIFY(rig.start());
    loadDevices(rig.station);
    DeviceTable& table = rig.station.table();
    // Puts row 5 in bridge mode by hand, before its exclusion is requested.
    table.SetRowMarker(5, 0x11);
    QVERIFY(ExcludeRouter(rig.station, DeviceRowTarget(rig.station, 3)));
    QVERIFY(ExcludeRouter(rig.station, DeviceRowTarget(rig.station, 5)));
    QVERIFY(SearchRouter(rig.station, DeviceRowTarget(rig.station, 4)));
    QTRY_COMPARE(table.RowMarker(3), 0x42);
    QTRY_COMPARE(table.RowMarker(4), 0x52);
    // Checked last: row 5's exclusion was requested before row 4's search, so by now it has had
    // its chance to change the marker.
    QCOMPARE(table.RowMarker(5), 0x11);
}

QTEST_GUILESS_MAIN(TestNetworkSim)
#include "tst_networksim.moc"
