/*
 * Drives a Station from both ends: TCP clients send meter requests on one side, while the test
 * plays the coordinator on the other, through a pseudo-terminal or a second TCP port. init()
 * builds a fresh station with a four-row address table for each test; a typical test then starts
 * it, connects, writes bytes and compares the exact frames that come out. The log is checked as
 * well, both for its wording and for the order of its lines. Sockets do their work through the
 * event loop, hence the QTRY_ waits between steps, which also keep separate writes from merging
 * into one read.
 */
#include "base/Listening.h"
#include "bridge/AccessPolicy.h"
#include "link/Frame.h"
#include "shell/Station.h"
#include "support/LogLines.h"
#include "support/Pty.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// fromHex() skips characters that are not hex digits, so the digits may be grouped with spaces, as
// staleInputIsClearedOnOpen() does.
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// Builds what the coordinator sends when a modem has data: a 01 byte, the fragment byte, the
// nine-byte modem field, then the data itself.
QByteArray dataFrame(const QByteArray& field, const QByteArray& data, int fragment = 0x11) {
    return BuildFrame(0xC2, hex("01") + QByteArray(1, char(fragment)) + field + data).Msg;
}
// Modem fields are nine bytes, filled up with zeros: "R123" gets five of them, "123456789" none. A
// longer serial number would not fit the field.
QByteArray snField(const char* sn) {
    QByteArray field(sn);
    field.append(9 - field.size(), '\0');
    return field;
}
} // namespace

// The program's core as it runs: real sockets on loopback, a real pseudo-terminal.
class TestBridge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requestsBecomeDataFrames_data();
    void requestsBecomeDataFrames();
    void longRequestKeepsItsAddress();
    void unknownAddressSkipsSequenceByte();
    void repliesGoToTheClientThatAsked();
    void waitingRepliesDroppedForNewClient();
    void transparentModeBothWays();
    void tcpLinkQueuesUntilCoordinatorConnects();
    void stopWithClientsConnected();
    void busyPortIsReported();
    void accessPolicyTexts_data();
    void accessPolicyTexts();
    void refusedClientsAreClosedAndLogged();
    void quietClientGivesWayAtTheLimit();
    void vanishingSerialDeviceComesBack();
    void goneAndStaleRequestsNeverReachTheLine();
    void requestsWaitOutAFirmwareUpdate();
    void staleInputIsClearedOnOpen();
    void quietAndVanishedClientsLoseTheirSlot();

private:
    void startSerial();
    std::unique_ptr<QTcpSocket> connectClient(quint16 port);
    QStringList plainLines() const;

    std::unique_ptr<Pty> pty_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
};

// Runs before each test and each data row, so markers, queues and sequence bytes start afresh.
// Settings are changed before AStart(), and a test that needs others sets them between init() and
// its own start.
void TestBridge::init() {
    pty_ = std::make_unique<Pty>();
    QVERIFY(pty_->isValid());
    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    Settings& s = station_->settings();
    s.dBCComN = pty_->slavePath();
    s.dBCTCP = 0; // any free port
    s.dTCP2 = 0;
    s.ModbusTcpPort = 0; // the gateway has its own tests
    s.cbNetStart = false;
    // The rows cover the ways a request can name a meter: plain addresses 5 and 7, an eight-byte
    // alias and the number 123. Row 1 starts with 0x60, the value RowMarker() gives for a marked
    // row, so that a test can see the mark leave it. Tests refer to rows by index, so keep the
    // order.
    station_->table().setRows({{"123456789", {}, 5, {}, {}, 0, 0},
                               {"ROUTER7", {}, 7, {}, {}, 0, 0x60},
                               {"ALIASED", {}, 9, "0x 00 00 00 00 11 22 33 44", {}, 0, 0},
                               {"R123", {}, 123, {}, {}, 0, 0}});
}

void TestBridge::cleanup() {
    // The station goes first, while the terminal it has open still exists. It was built on a
    // reference to prompts_, which therefore stays until init() replaces it, after the station is
    // gone.
    station_.reset();
    pty_.reset();
}

void TestBridge::startSerial() {
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    // Asks only that the server object exists, not that it listens: busyPortIsReported() starts
    // through here with its port taken.
    QVERIFY(station_->bridge().Srv());
}

std::unique_ptr<QTcpSocket> TestBridge::connectClient(quint16 port) {
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, port);
    // The kernel completes the connection before the server has accepted it, so success here does
    // not mean the station knows the client. Callers wait for connections() to grow before relying
    // on that. Null after 3 s without a connection.
    if (!client->waitForConnected(3000)) return nullptr;
    return client;
}

QStringList TestBridge::plainLines() const {
    return PlainLines(station_->log());
}

void TestBridge::requestsBecomeDataFrames_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("markedRow");
    // The expected frame by hand: 3C 81, the length 12 (18 bytes: sequence 01, nine of serial
    // number, eight of request), those bytes, then a check byte and 3E. Written out rather than
    // built with BuildFrame(), so an error there cannot hide.
    QTest::newRow("address 5") << hex("050300000002C58F")
                               << hex("3C811201313233343536373839050300000002C58FED3E") << 0;
    // FC and four address bytes find the row whose alias ends in 11 22 33 44. The modem field is
    // then 41 followed by the alias's eight bytes, not the row's name. Length 10 is 1 + 9 + 6
    // bytes.
    QTest::newRow("alias") << hex("FC11223344AA")
                           << hex("3C811001410000000011223344FC11223344AA873E") << 2;
    // The four bytes after 7E hold 5, which leads to the same row as a plain address 5; the
    // request itself goes out whole.
    QTest::newRow("7E addressing")
        << hex("7E00000005")
        << BuildFrame(0x81, hex("01") + snField("123456789") + hex("7E00000005")).Msg << 0;
    // The number after '#' is decimal text and finds the row with address 123.
    QTest::newRow("#123") << QByteArray("#123")
                          << BuildFrame(0x81, hex("01") + snField("R123") + "#123").Msg << 3;
}

void TestBridge::requestsBecomeDataFrames() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, frame);
    QFETCH(int, markedRow);
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    // The request is sent once the server has accepted the client, so the log already has the line
    // about the connection starting that is looked for below.
    QTRY_VERIFY(!station_->bridge().Srv()->connections().empty());
    client->write(request);
    QCOMPARE(pty_->read(int(frame.size())), frame);
    QCOMPARE(station_->table().RowMarker(markedRow), 0x60);
    QCOMPARE(station_->table().RowMarker(1), markedRow == 1 ? 0x60 : 0); // only one row shows it
    const QStringList lines = plainLines();
    // The three lines must stand next to each other: connection started, request received, frame
    // sent. Testing for more than 0 also covers the line looked up just before it.
    const int from = int(lines.indexOf(QStringLiteral("from TCP:") + HexDump(request)));
    QVERIFY(from > 0);
    QCOMPARE(lines.value(from + 1), QStringLiteral("to Com:") + HexDump(frame));
    QVERIFY(lines.value(from - 1).startsWith(QStringLiteral("Процесс 1 запущен. IP:127.0.0.1")));
}

void TestBridge::longRequestKeepsItsAddress() {
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_VERIFY(!station_->bridge().Srv()->connections().empty());
    // The tail's first byte (0x07) names another meter; the tail still goes to meter 5.
    QByteArray request = hex("05") + QByteArray(239, 'a') + hex("07");
    // 1 + 239 + 1 = 241 bytes, one more than a frame takes here. The first 240 go under sequence
    // 01 and the last one alone under 02, both with the serial number of row 0.
    client->write(request);
    const QByteArray first =
        BuildFrame(0x81, hex("01") + snField("123456789") + request.left(240)).Msg;
    const QByteArray second =
        BuildFrame(0x81, hex("02") + snField("123456789") + request.mid(240)).Msg;
    QCOMPARE(pty_->read(int(first.size() + second.size())), first + second);
}

void TestBridge::unknownAddressSkipsSequenceByte() {
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_VERIFY(!station_->bridge().Srv()->connections().empty());
    // Each line names what the request asked for.
    for (const auto& [bad, says] :
         {std::pair{hex("42AA"), "66"}, std::pair{hex("FC11"), "адрес не прочитан (FC 11)"},
          std::pair{QByteArray("#1x3"), "адрес не прочитан (23 31 78 33)"}}) {
        // 0x42 is 66, an address no row has. FC with a single byte after it is too short and
        // "#1x3" is not a number, so those two are reported by their bytes. Waiting for each line
        // keeps the requests from arriving as one.
        client->write(bad);
        QTRY_VERIFY2(plainLines().contains(QStringLiteral("не найден адрес в таблице: ") +
                                           QString::fromUtf8(says)),
                     qPrintable(plainLines().join(u'\n')));
    }
    client->write(hex("0501"));
    // The three refused requests used up sequence bytes 01 to 03, so the first frame to reach the
    // line carries 04.
    QCOMPARE(pty_->read(16), BuildFrame(0x81, hex("04") + snField("123456789") + hex("0501")).Msg);
    // An unknown address costs the request, not the connection.
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

void TestBridge::repliesGoToTheClientThatAsked() {
    startSerial();
    auto a = connectClient(station_->bridge().Srv()->port());
    auto b = connectClient(station_->bridge().Srv()->port());
    QVERIFY(a && b);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(2));
    // Each request is read from the line before the next is written, so b is certain to be the
    // latest requester when the stray reply comes.
    a->write(hex("0501"));
    QVERIFY(!pty_->read(16).isEmpty());
    b->write(hex("0701"));
    QVERIFY(!pty_->read(16).isEmpty());
    // Replies come back in the other order, and one from a modem nobody asked.
    QVERIFY(pty_->write(dataFrame(snField("ROUTER7"), "for b") +
                        dataFrame(snField("123456789"), "for a") +
                        dataFrame(snField("STRANGER"), "stray")));
    QTRY_COMPARE(a->bytesAvailable(), qint64(5));
    // "for b" and "stray" are five bytes each, so b is complete at 10 and a at 5. Waiting for
    // exact counts also catches a reply delivered to both.
    QTRY_COMPARE(b->bytesAvailable(), qint64(10));
    QCOMPARE(a->readAll(), QByteArray("for a"));
    QCOMPARE(b->readAll(), QByteArray("for bstray")); // unasked data: the latest requester
}

void TestBridge::waitingRepliesDroppedForNewClient() {
    startSerial();
    QVERIFY(pty_->write(dataFrame(snField("123456789"), "old")));
    QTRY_COMPARE(station_->global().ToTcpQueue.count(), 1); // no client yet: it waits
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    // Connecting alone must empty the queue: the old reply answers nothing this client asked. The
    // next read then has to give "new" without "old" in front.
    QTRY_VERIFY(station_->global().ToTcpQueue.isEmpty());
    QVERIFY(pty_->write(dataFrame(snField("123456789"), "new")));
    QTRY_COMPARE(client->bytesAvailable(), qint64(3));
    QCOMPARE(client->readAll(), QByteArray("new"));
}

void TestBridge::transparentModeBothWays() {
    startSerial();
    station_->global().TransparentMode = true;
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_VERIFY(!station_->bridge().Srv()->connections().empty());
    // 0x42 is an address without a row, so outside this mode the request would be refused; here
    // its bytes pass unchanged, with no frame around them.
    client->write(hex("42AAFF"));
    QCOMPARE(pty_->read(3), hex("42AAFF"));
    const QByteArray frame = dataFrame(snField("123456789"), "raw");
    QVERIFY(pty_->write(frame));
    QTRY_COMPARE(client->bytesAvailable(), qint64(frame.size()));
    // The client gets the whole frame, not just the "raw" inside it.
    QCOMPARE(client->readAll(), frame);
    // No address is looked up in this mode, so no row gets marked.
    QCOMPARE(station_->table().RowMarker(0), 0);
}

void TestBridge::tcpLinkQueuesUntilCoordinatorConnects() {
    Settings& s = station_->settings();
    s.rgComTCP = 1;
    s.cbNetStart = true;
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    QCOMPARE(station_->fields().cur_timeout, 14);
    // With no coordinator connected, the network start frame that cbNetStart asks for waits in the
    // queue. The client's request joins it below and makes two.
    QCOMPARE(station_->global().ToCoordQueue.count(), 1);
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_VERIFY(!station_->bridge().Srv()->connections().empty());
    client->write(hex("0501"));
    QTRY_COMPARE(station_->global().ToCoordQueue.count(), 2);

    auto coordinator = connectClient(station_->bridge().Srv2()->port());
    QVERIFY(coordinator);
    const QByteArray netStart = hex("3C8B01008A3E");
    const QByteArray data = BuildFrame(0x81, hex("01") + snField("123456789") + hex("0501")).Msg;
    // 6 bytes of network start and 17 of data, in the order they were queued: the network has to
    // be started before a request can use it.
    QTRY_COMPARE(coordinator->bytesAvailable(), qint64(netStart.size() + data.size()));
    QCOMPARE(coordinator->readAll(), netStart + data);

    // The coordinator's bytes decode as the serial line's would, split anywhere.
    const QByteArray reply = dataFrame(snField("123456789"), "meter says hi");
    // The cut after 7 bytes falls inside the modem field, so neither part is a frame by itself.
    // The flush and the short wait let the first part arrive alone, and the decoder has to keep it
    // until the rest comes.
    coordinator->write(reply.left(7));
    coordinator->flush();
    QTest::qWait(20);
    coordinator->write(reply.mid(7));
    QTRY_COMPARE(client->bytesAvailable(), qint64(13));
    QCOMPARE(client->readAll(), QByteArray("meter says hi"));
    QVERIFY(plainLines().contains(QStringLiteral("Процесс 2.1 запущен. IP:127.0.0.1")));
    QVERIFY(plainLines().contains(QStringLiteral("to TCP2:") + HexDump(netStart)));

    // A coordinator that reconnects while its old connection still looks open gets the frames.
    auto reconnected = connectClient(station_->bridge().Srv2()->port());
    QVERIFY(reconnected);
    // Both connections must be known before the request goes out, or it would go to the old one
    // for want of another.
    QTRY_COMPARE(station_->bridge().Srv2()->connections().size(), size_t(2));
    client->write(hex("0502"));
    const QByteArray second = BuildFrame(0x81, hex("02") + snField("123456789") + hex("0502")).Msg;
    QTRY_COMPARE(reconnected->bytesAvailable(), qint64(second.size()));
    QCOMPARE(reconnected->readAll(), second);
    // Frames go to the newest connection alone; a copy on the old one would show here.
    QCOMPARE(coordinator->bytesAvailable(), qint64(0));
}

void TestBridge::stopWithClientsConnected() {
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_VERIFY(!station_->bridge().Srv()->connections().empty());
    station_->AStop();
    QVERIFY(!station_->fields().b_start);
    QVERIFY(!station_->bridge().Srv());
    QVERIFY(!station_->link().Com().isOpen());
    const QStringList lines = plainLines();
    const int stopped = int(lines.indexOf(QStringLiteral("Сервер остановлен")));
    // The checks below look two lines back, so the index must be at least 2.
    QVERIFY(stopped > 1);
    // Connections end and are removed before the server reports its stop, and the serial port
    // closes after that.
    QCOMPARE(lines[stopped - 2], QStringLiteral("Процесс 1 завершен"));
    QCOMPARE(lines[stopped - 1], QStringLiteral("Процесс 1 удален"));
    QCOMPARE(lines[stopped + 1], QStringLiteral(" Закрыт ком-порт ") + pty_->slavePath());
    // The client sees the close only when its own socket has handled it, hence the wait.
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

void TestBridge::accessPolicyTexts_data() {
    QTest::addColumn<QString>("bind");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("maxClients");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("admitted");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("defaults") << ""
                              << ""
                              << "64"
                              << "" << QStringList{"10.1.2.3", "::1"} << QStringList{};
    QTest::newRow("networks and addresses")
        << "127.0.0.1"
        << "127.0.0.1, 192.168.1.0/24 ::1"
        << "5"
        << "" << QStringList{"127.0.0.1", "192.168.1.77", "::ffff:192.168.1.5", "::1"}
        << QStringList{"127.0.0.2", "192.168.2.1", "10.0.0.1"};
    QTest::newRow("bad bind") << "localhost:80"
                              << ""
                              << "64"
                              << "Недопустимый адрес сервера" << QStringList{} << QStringList{};
    // An IPv4 prefix has at most 32 bits. The message quotes the entry, so that it can be found in
    // a long list.
    QTest::newRow("bad network")
        << ""
        << "10.0.0.0/33"
        << "64"
        << "Недопустимый адрес в списке разрешенных клиентов: \"10.0.0.0/33\"" << QStringList{}
        << QStringList{};
    QTest::newRow("bad limit") << ""
                               << ""
                               << "много"
                               << "Недопустимое число подключений клиентов" << QStringList{}
                               << QStringList{};
    QTest::newRow("zero limit") << ""
                                << ""
                                << "0"
                                << "Недопустимое число подключений клиентов" << QStringList{}
                                << QStringList{};
}

void TestBridge::accessPolicyTexts() {
    QFETCH(QString, bind);
    QFETCH(QString, allow);
    QFETCH(QString, maxClients);
    QFETCH(QString, error);
    QFETCH(QStringList, admitted);
    QFETCH(QStringList, refused);
    QString why;
    const auto policy = ParseAccessPolicy(bind, allow, maxClients, &why);
    QCOMPARE(bool(policy), error.isEmpty());
    // A row's error is only the beginning of the expected message. Success must leave the reason
    // empty.
    QVERIFY2(error.isEmpty() ? why.isEmpty() : why.startsWith(error), qPrintable(why));
    // policy holds no value when parsing fails, so rows that expect an error have to leave both
    // address lists empty.
    for (const QString& peer : admitted)
        QVERIFY2(policy->admits(QHostAddress(peer)), qPrintable(peer));
    for (const QString& peer : refused)
        QVERIFY2(!policy->admits(QHostAddress(peer)), qPrintable(peer));
}

// Idle connections at the limit cannot shut a real client out: the one quiet for 5 s gives way.
void TestBridge::quietClientGivesWayAtTheLimit() {
    Settings& s = station_->settings();
    s.MaxClients = QStringLiteral("1");
    startSerial();
    const quint16 port = station_->bridge().Srv()->port();
    auto idle = connectClient(port);
    QVERIFY(idle);
    // The idle client must hold the only slot before the next one comes; otherwise the two could
    // change places.
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    auto early = connectClient(port); // the idle one has not been quiet long enough
    QVERIFY(early);
    QTRY_COMPARE(early->state(), QAbstractSocket::UnconnectedState);
    // The 200 ms on top put the idle connection clearly past the limit when the next client
    // arrives.
    QTest::qWait(kQuietToGiveWayMs + 200);
    auto scada = connectClient(port);
    QVERIFY(scada);
    QTRY_COMPARE(idle->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(scada->state(), QAbstractSocket::ConnectedState);
    // The line gives the quiet time in seconds: 5 as a rule, 6 when a slow machine adds to the
    // wait.
    QVERIFY(!plainLines()
                 .filter(QRegularExpression(
                     QStringLiteral("^Процесс 1: нет обмена [56] с, соединение закрыто, чтобы "
                                    "принять новое подключение$")))
                 .isEmpty());
    // Being connected is not enough: a request from the new client must reach the line as a frame.
    scada->write(hex("0501"));
    QVERIFY(pty_->read(2).startsWith(hex("3C81")));
}

// A client from outside the allow-list, or one over the limit, is closed at once and logged.
void TestBridge::refusedClientsAreClosedAndLogged() {
    Settings& s = station_->settings();
    s.BindAddress = QStringLiteral("127.0.0.1");
    s.MaxClients = QStringLiteral("1");
    startSerial();
    const quint16 port = station_->bridge().Srv()->port();
    auto first = connectClient(port);
    QVERIFY(first);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    auto second = connectClient(port);
    QVERIFY(second);
    // The kernel lets the second client connect in any case; the refusal shows as the server
    // closing it right afterwards.
    QTRY_COMPARE(second->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(plainLines().contains(
        QStringLiteral("Отказано в подключении IP:127.0.0.1: уже открыто подключений 1 (предел)")));
    first->write(hex("0501")); // the admitted one works
    QVERIFY(pty_->read(2).startsWith(hex("3C81")));
    // The station stops and starts again around each change of settings, so every part runs with
    // its own limit and list.
    station_->AStop();

    s.MaxClients = QStringLiteral("64");
    s.AllowedClients = QStringLiteral("10.0.0.0/8");
    startSerial();
    auto outsider = connectClient(station_->bridge().Srv()->port());
    QVERIFY(outsider);
    QTRY_COMPARE(outsider->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(plainLines().contains(QStringLiteral(
        "Отказано в подключении IP:127.0.0.1: адрес не входит в список разрешенных")));
    station_->AStop();

    s.AllowedClients = QStringLiteral("10.0.0.0/40"); // refused at start, with its reason
    station_->AStart();
    // A list that cannot be read must stop the start altogether: running on without it would admit
    // clients the list was meant to keep out.
    QVERIFY(!station_->fields().b_start);
    QVERIFY(plainLines().last().contains(QStringLiteral("10.0.0.0/40")));
}

void TestBridge::busyPortIsReported() {
    QTcpServer holder;
    // Holds a port for the whole test, so the station's own attempt to listen on it has to fail.
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    station_->settings().dBCTCP = holder.serverPort();
    startSerial();
    // The reason comes from the system and differs between machines, so it is taken from the log's
    // last line, after its first ": ", while the wording before it is compared exactly.
    QVERIFY(plainLines().contains(
        QStringLiteral("Не удалось запустить сервер на порту %1: ").arg(holder.serverPort()) +
        station_->log().lines().last().section(QStringLiteral(": "), 1)));
    QVERIFY(plainLines().filter(QStringLiteral("Сервер запущен")).isEmpty());
    // The window says so until the server starts again.
    QVERIFY(station_->LinkSummary().contains(station_->serverError()));
    QVERIFY(station_->serverError().startsWith(QStringLiteral("Не удалось запустить сервер")));
    station_->AStop();
    station_->settings().dBCTCP = 0;
    startSerial();
    // A start that succeeds must clear the earlier error, or the summary would go on showing it.
    QVERIFY(station_->serverError().isEmpty());
}

// The serial device vanishes and comes back at the same path: the servers and their clients stay,
// requests meanwhile wait (the oldest beyond the limit dropped), and the link opens by itself.
void TestBridge::vanishingSerialDeviceComesBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyRF"));
    // The station opens a link rather than the terminal itself, so the test can take the path away
    // and later point it at a new terminal, whose own name may differ.
    QVERIFY(QFile::link(pty_->slavePath(), path));
    Settings& s = station_->settings();
    s.dBCComN = path;
    s.ComRetryMs = 20;
    s.ComQueueLimit = 2;
    s.cbOnePerModem = false; // the three requests to one modem all wait for the coordinator
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));

    pty_.reset(); // the adapter is pulled
    // Its terminal number may go to another test's terminal meanwhile: the path goes too.
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY(station_->waitingForPort());
    QVERIFY(station_->fields().b_start);
    QVERIFY(station_->LinkSummary().endsWith(QStringLiteral("ожидание ком-порта")));
    // Asked for any free port, the summary names the one bound.
    QVERIFY2(station_->LinkSummary().contains(
                 QStringLiteral("клиенты на порту %1 ").arg(station_->bridge().Srv()->port())),
             qPrintable(station_->LinkSummary()));
    QVERIFY(!plainLines().filter(QStringLiteral(" недоступен: ")).isEmpty());
    for (const char* request : {"0501", "0502", "0503"}) {
        const int before = plainLines().size();
        client->write(hex(request));
        // One new log line per request shows that it was taken up before the next is written; sent
        // together, the three could arrive as a single request.
        QTRY_VERIFY(plainLines().size() > before);
    }
    // Three requests against a limit of 2: 0501, the oldest, is dropped, and 0502 and 0503 wait.
    QCOMPARE(station_->global().ToCoordQueue.count(), 2);
    QVERIFY(plainLines().contains(
        QStringLiteral(" Координатор недоступен: отброшено самых старых записей для "
                       "координатора - 1")));

    pty_ = std::make_unique<Pty>(); // plugged in again
    QVERIFY(QFile::link(pty_->slavePath(), path));
    QTRY_VERIFY(!station_->waitingForPort());
    // Once for the first start and once for the return; more would mean the port was opened again
    // without need.
    QCOMPARE(plainLines().filter(QStringLiteral(" Открыт ком-порт ") + path).size(), 2);
    // Each request makes a 17-byte frame: 3 of header, 1 of sequence, 9 of serial number, 2 of
    // request and 2 at the end. Two frames are 34 bytes, with the request at offset 13 of each.
    const QByteArray frames = pty_->read(34);
    QCOMPARE(frames.size(), 34);
    QCOMPARE(frames.mid(13, 2), hex("0502")); // oldest first, after the dropped one
    QCOMPARE(frames.mid(17 + 13, 2), hex("0503"));
    QVERIFY(client->state() == QAbstractSocket::ConnectedState);
}

// While the port is away, a gone client's requests go with it and requests that outwaited the
// reply timeout are dropped: a write must not reach a meter late for nobody.
void TestBridge::goneAndStaleRequestsNeverReachTheLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyRF"));
    QVERIFY(QFile::link(pty_->slavePath(), path));
    Settings& s = station_->settings();
    s.dBCComN = path;
    s.ComRetryMs = 2000;
    s.cbOnePerModem = false;
    station_->setTimeScale(0.02); // the 10 s reply timeout lasts 200 ms, a port look 40 ms
    startSerial();
    auto gone = connectClient(station_->bridge().Srv()->port());
    auto stays = connectClient(station_->bridge().Srv()->port());
    QVERIFY(gone && stays);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(2));
    pty_.reset();
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY(station_->waitingForPort());

    stays->write(hex("0501")); // outwaits the reply timeout
    gone->write(hex("0506"));  // a write whose client goes
    // Both requests must be in the queue before one client leaves, or the drop to 1 below would
    // prove nothing.
    QTRY_COMPARE(station_->global().ToCoordQueue.count(), 2);
    gone->disconnectFromHost();
    QTRY_COMPARE(station_->global().ToCoordQueue.count(), 1);
    // 300 ms is past the scaled timeout of 200 ms. Nothing is sent meanwhile, so the stale request
    // is dropped when the next one comes in.
    QTest::qWait(300);
    stays->write(hex("0502")); // the stale one has left as the queue moved
    QTRY_VERIFY(plainLines().contains(QStringLiteral(
        " Отброшено запросов клиентов, ждавших координатора дольше таймаута ответа - 1")));
    QTRY_COMPARE(station_->global().ToCoordQueue.count(), 1);

    pty_ = std::make_unique<Pty>();
    QVERIFY(QFile::link(pty_->slavePath(), path));
    QTRY_VERIFY(!station_->waitingForPort());
    // Asks for two frames though one is expected: a dropped request that still went out would make
    // the result longer than 17 bytes.
    const QByteArray frames = pty_->read(34, 500);
    QCOMPARE(frames.size(), 17);
    QCOMPARE(frames.mid(13, 2), hex("0502"));
}

// The boot loader owns the line during an update: client requests are dropped, said once per
// client, and flow again afterwards.
void TestBridge::requestsWaitOutAFirmwareUpdate() {
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    station_->global().BootloaderMode = true;
    for (const char* request : {"0501", "0502"}) {
        const int before = plainLines().size();
        client->write(hex(request));
        // The second request logs a line as well, though not the one about the update, which is
        // counted below.
        QTRY_VERIFY(plainLines().size() > before);
    }
    // 200 ms of silence on the line: a client's byte in the middle of an update would disturb the
    // boot loader.
    QVERIFY(pty_->read(1, 200).isEmpty());
    QCOMPARE(plainLines().filter(QStringLiteral("идет обновление ПО координатора")).size(), 1);
    station_->global().BootloaderMode = false;
    client->write(hex("0503"));
    // The first frame afterwards carries 0503, so the two earlier requests were dropped and not
    // merely held back.
    QCOMPARE(pty_->read(17).mid(13, 2), hex("0503"));
}

// What the modem sent before the port opened belongs to no request of this run.
void TestBridge::staleInputIsClearedOnOpen() {
    // Keep the terminal's other side open so the stale bytes wait in its input queue.
    QFile holder(pty_->slavePath());
    QVERIFY(holder.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    // The stale frame and the fresh one below differ in their fourth byte, 01 against 07, so the
    // log shows which of them was read.
    QVERIFY(pty_->write(hex("3C 05 42 01 00 00 3E")));
    QTest::qWait(50);
    startSerial();
    // A fresh frame after the open is read, and is the only thing read.
    QVERIFY(pty_->write(hex("3C 05 42 07 00 00 3E")));
    QTRY_COMPARE(plainLines().filter(QStringLiteral("from com:")).size(), 1);
    // A second frame would need a moment to be decoded and logged; without this wait the check
    // could pass too early.
    QTest::qWait(50);
    QCOMPARE(plainLines().filter(QStringLiteral("from com:")),
             QStringList{QStringLiteral(" from com:3C 05 42 07 00 00 3E ")});
}

// Every connection is kept alive by TCP, so a peer that vanished is found; one that stays quiet
// past the idle time-out is closed.
void TestBridge::quietAndVanishedClientsLoseTheirSlot() {
    station_->settings().ClientIdleTimeout = 1;
    startSerial();
    auto client = connectClient(station_->bridge().Srv()->port());
    QVERIFY(client);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    // The options are read from the station's own end of the connection, which is possible because
    // the server runs in the test's process.
    const QTcpSocket* accepted = station_->bridge().Srv()->connections().front()->socket();
    const int fd = int(accepted->socketDescriptor());
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        // A failed call gives -1, which equals none of the expected values.
        return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
    };
    QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // In seconds: the first probe goes out after a minute of silence, far sooner than the usual
    // system default of two hours.
    QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);

    // A read starts the idle time again: a request every 250 ms keeps the connection past its
    // second, with room for a late wake-up.
    for (int i = 0; i < 6; ++i) {
        // Six rounds of 250 ms last 1.5 s, longer than the 1 s time-out, so the connection lives
        // on only if each request starts the time again.
        client->write(hex("0501"));
        QTest::qWait(250);
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    }
    // The requests have stopped, so the same connection must now be closed, about a second after
    // the last one.
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, 3000);
    QVERIFY(plainLines().contains(
        QStringLiteral("Процесс 1: нет обмена дольше 1 с, соединение закрыто")));
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
