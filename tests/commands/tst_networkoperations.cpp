/*
 * Checks the network operations directly on a station, without any widgets. A test fills the
 * device table or the address table, opens a popup or runs an operation on a target row, and then
 * compares the frames sent, the log lines, the messages and the row markers. Most expected frames
 * are built independently from a command number and its payload. An operation reports by its
 * result whether a frame was sent, while the marker is a separate outcome that need not agree with
 * it.
 */
#include "StationFixture.h"

#include "commands/NetworkOperations.h"
#include "devices/DeviceTexts.h"
#include "link/Frame.h"

#include <QTest>

namespace {
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}
// The 9-byte serial-number field.
QByteArray snField(const char* sn) {
    // Shorter numbers are padded with zero bytes and longer ones cut to nine. An empty number
    // gives nine zero bytes.
    QByteArray field(sn);
    field.resize(9, '\0');
    return field;
}

// The station with its link started: the popups look at that.
struct Started : StationFixture {
    Started() { station.fields().b_start = true; }
    void setRows(std::initializer_list<DeviceRow> rows) { station.table().setRows(rows); }
    // The one frame sent since the last call, or an empty one.
    QByteArray frame() {
        // Frames are joined rather than the first one taken, so an unexpected second frame makes a
        // comparison fail instead of going unnoticed.
        const QList<QByteArray> frames = sent();
        return frames.isEmpty() ? QByteArray() : frames.join();
    }
};

const QString kCoord = device_texts::kCoordinator;
const QString kRouterType = QStringLiteral("ОРНИК-совместимый");

// The defaults describe a router without a MAC address and without a marker, so a test names just
// what matters to it.
DeviceRow row(const char* sn, const QString& type = kRouterType, const char* mac = "",
              int marker = 0) {
    DeviceRow r;
    r.sn = QString::fromLatin1(sn);
    r.type = type;
    r.mac = QString::fromLatin1(mac);
    r.marker = marker;
    return r;
}
} // namespace

class TestNetworkOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void devicePopup_data();
    void devicePopup();
    void addressPopup();
    void restart_data();
    void restart();
    void bridgeModeOn_data();
    void bridgeModeOn();
    void bridgeModeOffSendsCoordinatorTwice();
    void searchTakesDigitsOfMacText_data();
    void searchTakesDigitsOfMacText();
    void markersNeverOverBridgeMode();
    void addressTableEntriesMarkNothing();
};

// Lets the popup state travel through a test data column, where values are stored as QVariant.
Q_DECLARE_METATYPE(DevicePopupState)

void TestNetworkOperations::devicePopup_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("survey");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("row"); // -1: the new-row line; 0: coordinator; 1: router
    QTest::addColumn<DevicePopupState>("state");
    using S = DevicePopupState;
    // shown, bridge on, bridge off, configuration, neighbourhood, leave, search, firmware
    QTest::newRow("link stopped") << false << false << false << 1 << S{};
    // A refused popup is described by an all-false state, so a refusal must also leave every entry
    // disabled.
    QTest::newRow("new-row line") << true << false << false << -1 << S{};
    QTest::newRow("survey running") << true << true << false << 1 << S{};
    QTest::newRow("router") << true << false << false << 1
                            << S{true, true, true, true, true, true, true, false};
    // Transparent mode doesn't stop the popup from opening. A router keeps its two bridge entries
    // and loses configuration, neighbourhood, exclusion and search.
    QTest::newRow("router, transparent")
        << true << false << true << 1 << S{true, true, true, false, false, false, false, false};
    QTest::newRow("coordinator") << true << false << false << 0
                                 << S{true, false, true, false, true, false, false, true};
    // The coordinator loses just the neighbourhood entry in transparent mode; bridge off and
    // firmware remain.
    QTest::newRow("coordinator, transparent")
        << true << false << true << 0 << S{true, false, true, false, false, false, false, true};
}

void TestNetworkOperations::devicePopup() {
    QFETCH(bool, started);
    QFETCH(bool, survey);
    QFETCH(bool, transparent);
    QFETCH(int, row);
    QFETCH(DevicePopupState, state);
    Started f;
    // The local variable fetched from the data hides the helper of the same name, hence the
    // leading colons. The coordinator has to be row 0 and the router row 1, as the data counts on
    // it.
    f.setRows({::row("100000001", kCoord), ::row("200000001")});
    f.station.fields().b_start = started;
    f.station.fields().SurveyRunning = survey;
    f.station.global().TransparentMode = transparent;
    // A recognisable old value shows whether a refused popup left the selection alone; an empty
    // one could not be told from a cleared one.
    f.station.fields().SelectedSN = QStringLiteral("before");
    QCOMPARE(OpenDevicePopup(f.station, row), state);
    const QString selected = !state.shown ? "before" : row == 0 ? "100000001" : "200000001";
    QCOMPARE(f.station.fields().SelectedSN, selected);
}

void TestNetworkOperations::addressPopup() {
    Started f;
    InfoTable& table = f.station.models().infoTable;
    table.setRecordCount(1);
    table.setRecord(
        0, {1, QStringLiteral("012345678"), QStringLiteral("0011223344556677"), {}, 1, 0, {}});
    // The popup of the address table answers with a plain yes or no, unlike the device popup,
    // which returns a state for each entry.
    QVERIFY(OpenAddressPopup(f.station, 0));
    QCOMPARE(f.station.fields().SelectedSN, QStringLiteral("012345678")); // stored, not shown
    f.station.global().TransparentMode = true;                            // disables nothing here
    QVERIFY(OpenAddressPopup(f.station, 0));
    f.station.fields().SurveyRunning = true;
    QVERIFY(!OpenAddressPopup(f.station, 0));
    // The survey is switched off again so that the last refusal is due to the stopped link alone.
    f.station.fields().SurveyRunning = false;
    f.station.fields().b_start = false;
    QVERIFY(!OpenAddressPopup(f.station, 0));
}

void TestNetworkOperations::restart_data() {
    QTest::addColumn<int>("coordinators");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    // The log line starts with a space and the message doesn't. With two coordinators they differ
    // once more: the message has two spaces after the 1, the log line has one.
    const QString prefix =
        QStringLiteral("Невозможно сформировать команду. В таблице соответствия ");
    QTest::newRow("none") << 0 << true << QByteArray()
                          << " " + prefix + "нет серийного номера координатора"
                          << prefix + "нет серийного номера координатора";
    QTest::newRow("two") << 2 << true << QByteArray() << " " + prefix + "более 1 координатора"
                         << prefix + "более 1  координатора";
    // The payload is the coordinator's serial-number field followed by one byte, 01 to keep the
    // network state and 02 to clear it, ten bytes in all. The log line ends with the hex text of
    // the frame's message data.
    const QByteArray keep = expectedFrame(0x8D, snField("100000001") + hex("01"));
    QTest::newRow("one, keep")
        << 1 << true << keep
        << " Безусловная перезагрузка координатора сети (без очистки текущего сетевого "
           "состояния) : " +
               MsgToHex(MsgData(keep))
        << QString();
    const QByteArray clear = expectedFrame(0x8D, snField("100000001") + hex("02"));
    QTest::newRow("one, clear") << 1 << false << clear
                                << " Безусловная перезагрузка координатора сети (c очисткой "
                                   "текущего сетевого состояния) : " +
                                       MsgToHex(MsgData(clear))
                                << QString();
}

void TestNetworkOperations::restart() {
    QFETCH(int, coordinators);
    QFETCH(bool, keep);
    QFETCH(QByteArray, frame);
    QFETCH(QString, line);
    QFETCH(QString, message);
    Started f;
    // A router row comes first, so the coordinator has to be found by its type and can't be taken
    // from row 0.
    std::vector<DeviceRow> rows{row("200000001")};
    for (int k = 0; k < coordinators; ++k)
        rows.push_back(row(k == 0 ? "100000001" : "100000002", kCoord));
    f.station.table().setRows(rows);
    // An empty expected frame stands for a refusal: the operation must return false and send
    // nothing. In the accepted cases the message is empty, which means no message at all.
    QCOMPARE(CoordinatorRestart(f.station, keep), !frame.isEmpty());
    QCOMPARE(f.frame(), frame);
    QCOMPARE(f.lines(), QStringList{line});
    QCOMPARE(f.messages, message.isEmpty() ? QStringList{} : QStringList{message});
}

void TestNetworkOperations::bridgeModeOn_data() {
    QTest::addColumn<QString>("routerSN");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("marker");
    // The frame carries two serial-number fields, the coordinator's first and then the router's,
    // 18 bytes of payload.
    QTest::newRow("router") << "200000001"
                            << expectedFrame(0x8C, snField("100000001") + snField("200000001"))
                            << 0x10;
    // The builder refuses equal numbers, yet the row is marked.
    QTest::newRow("equal numbers") << "100000001" << QByteArray() << 0x10;
    // Without a serial number nothing is sent and the row stays unmarked, unlike the case of equal
    // numbers above.
    QTest::newRow("no serial number") << "" << QByteArray() << 0x00;
}

void TestNetworkOperations::bridgeModeOn() {
    QFETCH(QString, routerSN);
    QFETCH(QByteArray, frame);
    QFETCH(int, marker);
    Started f;
    DeviceRow router = row("", kRouterType);
    // The number comes from the data as a QString, while the helper takes a C string, so it is
    // assigned afterwards.
    router.sn = routerSN;
    // The last coordinator row counts.
    f.setRows({router, row("100000009", kCoord), row("100000001", kCoord)});
    // Two coordinators don't stop this operation as they stop a restart. The expected frame holds
    // 100000001 from row 2, not 100000009 from row 1.
    QCOMPARE(BridgeModeOn(f.station, DeviceRowTarget(f.station, 0)), !frame.isEmpty());
    QCOMPARE(f.frame(), frame);
    QCOMPARE(f.station.table().RowMarker(0), marker);
    // The log line is compared for equal numbers alone; the other cases are judged by frame and
    // marker.
    if (routerSN == QLatin1String("100000001"))
        QCOMPARE(f.lines(),
                 QStringList{" Совпадают серийные номера. Невозможно включить режим моста."});
}

void TestNetworkOperations::bridgeModeOffSendsCoordinatorTwice() {
    Started f;
    f.setRows({row("200000001", kRouterType, "", 0x11), row("100000001", kCoord)});
    QVERIFY(BridgeModeOff(f.station));
    // Switching off uses the same command as switching on, with the coordinator's number in both
    // fields of a single frame. Switching on with equal numbers would give these very bytes, so
    // the two requests can be told apart only if the numbers differ.
    QCOMPARE(f.frame(), expectedFrame(0x8C, snField("100000001") + snField("100000001")));
    QCOMPARE(f.station.table().RowMarker(0), 0x11); // the confirmation changes it, not the send
}

void TestNetworkOperations::searchTakesDigitsOfMacText_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("label");
    // The leading 0x and the spaces are dropped and the remaining digits are kept in order. "0x 00
    // 11 2" gives 00112, five digits, which is too short for an address.
    QTest::newRow("full") << "0x 00 11 22 33 44 55 66 77"
                          << "0011223344556677"
                          << "не определено";
    QTest::newRow("short") << "0x 00 11 2"
                           << "00112"
                           << "MAC-адрес задан не полностью";
    QTest::newRow("empty") << ""
                           << ""
                           << "Не задан MAC-адрес";
}

void TestNetworkOperations::searchTakesDigitsOfMacText() {
    QFETCH(QString, mac);
    QFETCH(QString, digits);
    QFETCH(QString, label);
    QCOMPARE(MacDigitsFromText(mac), digits);
    Started f;
    DeviceRow router = row("200000001");
    router.mac = mac;
    f.setRows({router});
    // A MAC address is 8 bytes, so exactly 16 digits are needed before a search is sent.
    const bool full = digits.size() == 16;
    QCOMPARE(SearchRouter(f.station, DeviceRowTarget(f.station, 0)), full);
    QCOMPARE(f.station.indicators().text(QStringLiteral("lMAC")), label);
    if (full) {
        const QByteArray frame = f.frame();
        // Byte 3 is left out of the comparison. The eight address bytes start at offset 4, in the
        // same order as in the text.
        QCOMPARE(frame.left(3), hex("3C8609"));
        QCOMPARE(frame.mid(4, 8), hex("0011223344556677"));
    }
    // A search that was not sent must not mark the row.
    QCOMPARE(f.station.table().RowMarker(0), full ? 0x50 : 0);
}

// Neighbourhood, exclusion and search mark the row unless it is in bridge mode.
void TestNetworkOperations::markersNeverOverBridgeMode() {
    using Operation = bool (*)(Station&, const OperationTarget&);
    // The three operations share one signature, so a table of function pointers with the marker
    // each should leave covers them with the same checks.
    const std::pair<Operation, int> operations[] = {
        {RequestNeighbourhood, 0x30}, {ExcludeRouter, 0x40}, {SearchRouter, 0x50}};
    for (const auto& [operation, marker] : operations) {
        // A fresh station for each operation keeps the marker of the previous one from becoming
        // the starting state of the next.
        Started f;
        // Row 0 starts with 0x21, which may be replaced; row 1 starts with 0x11, bridge mode,
        // which may not. After a search they hold 0x50 and 0x11.
        f.setRows({row("200000001", kRouterType, "0x 00 11 22 33 44 55 66 77", 0x21),
                   row("200000002", kRouterType, "0x 00 11 22 33 44 55 66 78", 0x11)});
        QVERIFY(operation(f.station, DeviceRowTarget(f.station, 0)));
        // Bridge mode protects the marker and not the router: the request is still accepted for
        // that row.
        QVERIFY(operation(f.station, DeviceRowTarget(f.station, 1)));
        QCOMPARE(f.station.table().RowMarker(0), marker);
        QCOMPARE(f.station.table().RowMarker(1), 0x11);
    }
}

void TestNetworkOperations::addressTableEntriesMarkNothing() {
    Started f;
    // The same router, with the same number and MAC, is also in the device table. A marker set by
    // looking the number up there would therefore be noticed.
    f.setRows({row("200000001", kRouterType, "0x 00 11 22 33 44 55 66 77")});
    InfoTable& table = f.station.models().infoTable;
    table.setRecordCount(1);
    table.setRecord(
        0, {1, QStringLiteral("200000001"), QStringLiteral("0011223344556677"), {}, 1, 0, {}});
    const OperationTarget target = AddressRecordTarget(f.station, 0);
    QVERIFY(RequestNeighbourhood(f.station, target));
    QVERIFY(ExcludeRouter(f.station, target));
    QVERIFY(SearchRouter(f.station, target));
    QCOMPARE(f.station.table().RowMarker(0), 0);
    const QByteArray frames = f.frame();
    // The joined bytes hold the frames in call order, so changing the order of the calls breaks
    // these offsets. 30 skips the frames sent before the search, whose address starts 4 bytes into
    // its frame, at 34 overall. The first frame has the serial number at the same inner offset.
    QCOMPARE(frames.mid(30 + 4, 8), hex("0011223344556677")); // the stored digits unchanged
    QCOMPARE(frames.mid(4, 9), snField("200000001"));
}

// Nothing here needs a widget, so the tests run without a graphical application.
QTEST_GUILESS_MAIN(TestNetworkOperations)
#include "tst_networkoperations.moc"
