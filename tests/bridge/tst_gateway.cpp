// The Modbus TCP gateway end to end: real sockets on loopback, the program's serial port on the
// simulator's pseudo-terminal, meters that answer Modbus RTU behind the simulated routers.
#include "Bytes.h"
#include "ModbusSlave.h"
#include "support/LogLines.h"
#include "support/SimLine.h"

#include "bridge/ModbusFrames.h"
#include "link/Frame.h"
#include "shell/Station.h"
#include "support/FreePort.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {
constexpr int kMeters = 6; // the default network's routers, meter addresses 1 to 6
constexpr int kSlowMeter = 6;
constexpr int kSlowMeterMs = 300;

// Holding register i of meter m holds m << 8 | i, so a reply names its meter and registers.
quint16 registerValue(int meter, int at) {
    return quint16(meter << 8 | at);
}

QByteArray readPdu(int start, int count) {
    return sim::Bytes({0x03}) + sim::Word(quint16(start)) + sim::Word(quint16(count));
}

QByteArray readReplyPdu(int meter, int start, int count) {
    QByteArray pdu = sim::Bytes({0x03, quint8(2 * count)});
    for (int at = start; at < start + count; ++at)
        pdu += sim::Word(registerValue(meter, at));
    return pdu;
}

// A Modbus TCP client: sends ADUs as told and cuts what comes back into whole ADUs.
class MbapClient {
public:
    explicit MbapClient(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            buffer_ += socket.readAll();
            while (buffer_.size() >= 7) {
                const qsizetype size = 6 + sim::ReadWord(buffer_, 4);
                if (buffer_.size() < size) break;
                replies.append(buffer_.left(size));
                buffer_.remove(0, size);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void ask(quint16 transaction, int unit, const QByteArray& pdu) {
        socket.write(MbapFrame(transaction, quint8(unit), pdu));
    }
    // The reply with this transaction id, or empty.
    QByteArray reply(quint16 transaction) const {
        for (const QByteArray& r : replies)
            if (sim::ReadWord(r, 0) == transaction) return r;
        return {};
    }

    QTcpSocket socket;
    QList<QByteArray> replies;

private:
    QByteArray buffer_;
};
} // namespace

class TestGateway : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pipelinedRequestsKeepTheirTransactionIds();
    void gatewayAndPrimaryClientAskTheSameMeter();
    void oneRequestOneException_data();
    void oneRequestOneException();
    void lateReplyNeverAnswersTheNextRequest();
    void inFlightBoundHoldsLaterRequests();
    void closedClientFreesItsTransactions();
    void floodOfWaitingRequestsClosesTheConnection();
    void clientThatDoesNotReadIsNotRead();
    void malformedHeaderClosesTheConnection_data();
    void malformedHeaderClosesTheConnection();
    void requestsBeforeAMalformedHeaderAreAnswered();
    void offWhenPortIsZero();

private:
    void build(sim::Scenario scenario, const std::vector<DeviceRow>& rows);
    void start();
    std::unique_ptr<MbapClient> connectClient();
    QStringList plainLines() const;
    int lineIndex(const QString& start, int from = 0) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimLine> line_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
};

void TestGateway::init() {
    QString error;
    std::optional<sim::Scenario> scenario = sim::LoadScenario(sim::DefaultScenarioPath(), &error);
    QVERIFY2(scenario, qPrintable(error));
    QCOMPARE(scenario->routers.size(), kMeters);
    for (sim::Router& router : scenario->routers) {
        router.meter.holding.clear();
        for (int at = 0; at < sim::ModbusSlave::kBankSize; ++at)
            router.meter.holding.append(registerValue(router.meter.slave, at));
    }
    scenario->routers[kSlowMeter - 1].faults.lateMs = kSlowMeterMs;
    std::vector<DeviceRow> rows;
    for (int meter = 1; meter <= kMeters; ++meter)
        rows.push_back({QStringLiteral("20000000%1").arg(meter), {}, meter, {}, {}, 0, 0});
    build(*scenario, rows);
}

void TestGateway::build(sim::Scenario scenario, const std::vector<DeviceRow>& rows) {
    cleanup();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    sim::SimSettings settings;
    settings.fragmentSize = 8; // every reply in several pieces
    line_ = std::make_unique<SimLine>(scenario, settings, dir_->filePath(QStringLiteral("ttyRF")));
    QString error;
    QVERIFY2(line_->pty.open(&error), qPrintable(error));

    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    Settings& s = station_->settings();
    line_->configure(s);
    s.ModbusTcpPort = freePort();
    s.BindAddress = QStringLiteral("127.0.0.1");
    station_->table().setRows(rows);
}

void TestGateway::cleanup() {
    station_.reset();
    line_.reset();
    dir_.reset();
}

void TestGateway::start() {
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    QVERIFY(station_->bridge().gateway());
}

std::unique_ptr<MbapClient> TestGateway::connectClient() {
    auto client = std::make_unique<MbapClient>(station_->bridge().gateway()->port());
    if (!client->socket.waitForConnected(3000)) return nullptr;
    return client;
}

QStringList TestGateway::plainLines() const {
    return PlainLines(station_->log());
}

int TestGateway::lineIndex(const QString& start, int from) const {
    return LineIndex(plainLines(), start, from);
}

// Ten requests to three meters, the slow one first, on one connection before any reply: each
// reply carries its own transaction id and its own meter's registers.
void TestGateway::pipelinedRequestsKeepTheirTransactionIds() {
    start();
    auto client = connectClient();
    QVERIFY(client);
    const int meters[] = {kSlowMeter, 2, 3};
    QHash<quint16, QByteArray> expected;
    for (int i = 0; i < 10; ++i) {
        const quint16 transaction = quint16(0x7000 + 37 * i);
        const int meter = meters[i % 3];
        client->ask(transaction, meter, readPdu(10 * i, 1 + i % 4));
        expected.insert(transaction, MbapFrame(transaction, quint8(meter),
                                               readReplyPdu(meter, 10 * i, 1 + i % 4)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(client->replies.size(), 10, 10000);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(client->reply(it.key()).toHex(' '), it.value().toHex(' '));
    // Each meter answered its requests in the order asked, whatever the others did meanwhile.
    QHash<int, QList<quint16>> answeredByMeter;
    for (const QByteArray& reply : client->replies)
        answeredByMeter[quint8(reply[6])].append(sim::ReadWord(reply, 0));
    QCOMPARE(answeredByMeter.size(), 3);
    for (const QList<quint16>& transactions : answeredByMeter)
        QVERIFY(std::is_sorted(transactions.begin(), transactions.end()));
    QVERIFY(lineIndex(QStringLiteral("from MBTCP:") +
                      HexDump(MbapFrame(0x7000, kSlowMeter, readPdu(0, 1))) +
                      QStringLiteral(" (Шлюз Modbus TCP, процесс 1)")) >= 0);
}

// An RTU-over-TCP client and a Modbus TCP client ask meter 1 at the same moment.
void TestGateway::gatewayAndPrimaryClientAskTheSameMeter() {
    start();
    auto gatewayClient = connectClient();
    QTcpSocket rtuClient;
    rtuClient.connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
    QVERIFY(gatewayClient && rtuClient.waitForConnected(3000));
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    QTRY_COMPARE(station_->bridge().gateway()->connections().size(), size_t(1));
    rtuClient.write(RtuFrame(1, readPdu(0, 2)));
    gatewayClient->ask(42, 1, readPdu(20, 3));
    const QByteArray rtuReply = RtuFrame(1, readReplyPdu(1, 0, 2));
    QTRY_COMPARE(rtuClient.bytesAvailable(), qint64(rtuReply.size()));
    QTRY_COMPARE(gatewayClient->replies.size(), 1);
    QCOMPARE(rtuClient.readAll().toHex(' '), rtuReply.toHex(' '));
    QCOMPARE(gatewayClient->replies[0].toHex(' '),
             MbapFrame(42, 1, readReplyPdu(1, 20, 3)).toHex(' '));
    // Nothing else follows: on each connection the next thing seen answers the next request.
    rtuClient.write(RtuFrame(2, readPdu(5, 1)));
    gatewayClient->ask(43, 2, readPdu(6, 1));
    const QByteArray probeReply = RtuFrame(2, readReplyPdu(2, 5, 1));
    QTRY_COMPARE(rtuClient.bytesAvailable(), qint64(probeReply.size()));
    QTRY_COMPARE(gatewayClient->replies.size(), 2);
    QCOMPARE(rtuClient.readAll().toHex(' '), probeReply.toHex(' '));
    QCOMPARE(gatewayClient->replies[1].toHex(' '),
             MbapFrame(43, 2, readReplyPdu(2, 6, 1)).toHex(' '));
}

// One request, one exception: what the gateway answers for a request no meter can answer, and
// whether the request reached the line at all.
void TestGateway::oneRequestOneException_data() {
    QTest::addColumn<bool>("faults"); // the fault scenario: silent 1, healthy 2, refusing 3
    QTest::addColumn<bool>("updating");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("exception");
    QTest::addColumn<QString>("line"); // the log line that says why, if any
    QTest::addColumn<bool>("sent");
    QTest::newRow("unit not in the table")
        << false << false << 99 << readPdu(0, 1) << QByteArray::fromHex("830A")
        << " Шлюз Modbus TCP, процесс 1: транзакция 2827, адрес 99 не найден в таблице - "
           "исключение 0x0A"
        << false;
    // The boot loader owns the line.
    QTest::newRow("firmware update")
        << false << true << 1 << readPdu(0, 1) << QByteArray::fromHex("830A") << QString() << false;
    QTest::newRow("meter's own exception")
        << false << false << 4 << readPdu(sim::ModbusSlave::kBankSize, 1)
        << QByteArray::fromHex("8302") << QString() << true;
    QTest::newRow("silent router, after the reply timeout")
        << true << false << 1 << readPdu(0, 1) << QByteArray::fromHex("830B")
        << " Шлюз Modbus TCP, процесс 1: транзакция 2827, нет ответа от модема 300000001 - "
           "исключение 0x0B"
        << true;
    // Not after the 10 s reply timeout: the router said it could not deliver.
    QTest::newRow("undelivered, at once")
        << true << false << 3 << readPdu(0, 1) << QByteArray::fromHex("830B")
        << " Запрос не доставлен модему 300000002 (Шлюз Modbus TCP, процесс 1)" << true;
}

void TestGateway::oneRequestOneException() {
    QFETCH(bool, faults);
    QFETCH(bool, updating);
    QFETCH(int, unit);
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, exception);
    QFETCH(QString, line);
    QFETCH(bool, sent);
    const bool silent = unit == 1 && faults;
    if (faults) {
        QString error;
        const auto scenario = FaultScenario(&error);
        QVERIFY2(scenario, qPrintable(error));
        build(*scenario,
              RowsFor({sim::triggers::kSilent, sim::triggers::kHealthy, sim::triggers::kNak}));
        if (silent) {
            station_->setTimeScale(0.1); // 1 s becomes 100 ms
            station_->settings().eReplyTimeout = 1;
        }
    }
    start();
    auto client = connectClient();
    QVERIFY(client);
    station_->global().BootloaderMode = updating;
    client->ask(0x0B0B, unit, pdu);
    QTRY_COMPARE_WITH_TIMEOUT(client->replies.size(), 1, 5000);
    QCOMPARE(client->replies[0], MbapFrame(0x0B0B, quint8(unit), exception));
    if (!line.isEmpty()) QVERIFY2(lineIndex(line) >= 0, qPrintable(plainLines().join(u'\n')));
    QCOMPARE(lineIndex(QStringLiteral("to Com:")) >= 0, sent);
    station_->global().BootloaderMode = false;
}

// The slow meter answers after the reply timeout. The next request to it, sent as soon as the
// first timed out, gets a time-out of its own and never the first one's registers.
void TestGateway::lateReplyNeverAnswersTheNextRequest() {
    station_->setTimeScale(0.2); // the reply timeout of 1 s lasts 200 ms, the meter takes 300
    station_->settings().eReplyTimeout = 1;
    start();
    auto client = connectClient();
    QVERIFY(client);
    client->ask(1, kSlowMeter, readPdu(0, 1));
    QTRY_COMPARE(client->replies.size(), 1);
    client->ask(2, kSlowMeter, readPdu(10, 1));
    QTRY_COMPARE(client->replies.size(), 2);
    const QByteArray timedOut = QByteArray::fromHex("830B");
    QCOMPARE(client->reply(1), MbapFrame(1, kSlowMeter, timedOut));
    QCOMPARE(client->reply(2), MbapFrame(2, kSlowMeter, timedOut));
    QVERIFY(lineIndex(QStringLiteral(" Ответ модема 200000006 отброшен: пришел после таймаута "
                                     "ответа")) >= 0);
}

// One request in flight per connection: the second leaves for the radio only after the first
// reply came back, and both are answered.
void TestGateway::inFlightBoundHoldsLaterRequests() {
    station_->settings().ModbusTcpInFlight = 1;
    start();
    auto client = connectClient();
    QVERIFY(client);
    client->ask(1, 2, readPdu(0, 1));
    client->ask(2, 3, readPdu(5, 1));
    QTRY_COMPARE(client->replies.size(), 2);
    QCOMPARE(client->replies[0], MbapFrame(1, 2, readReplyPdu(2, 0, 1)));
    QCOMPARE(client->replies[1], MbapFrame(2, 3, readReplyPdu(3, 5, 1)));
    const int firstSent = lineIndex(QStringLiteral("to Com:"));
    const int firstAnswered = lineIndex(QStringLiteral("to MBTCP:"));
    const int secondSent = lineIndex(QStringLiteral("to Com:"), firstSent + 1);
    QVERIFY(firstSent >= 0 && firstAnswered > firstSent);
    QVERIFY2(secondSent > firstAnswered, qPrintable(plainLines().join(u'\n')));
}

// A gateway client goes away with a request in flight; a primary client asking the same meter
// meanwhile gets its own reply, and the late one is dropped.
void TestGateway::closedClientFreesItsTransactions() {
    start();
    auto gone = connectClient();
    QTcpSocket rtuClient;
    rtuClient.connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
    QVERIFY(gone && rtuClient.waitForConnected(3000));
    gone->ask(1, kSlowMeter, readPdu(0, 4));
    QTRY_VERIFY(lineIndex(QStringLiteral("to Com:")) >= 0);
    gone->socket.abort();
    QTRY_VERIFY(station_->bridge().gateway()->connections().empty());
    rtuClient.write(RtuFrame(kSlowMeter, readPdu(100, 2)));
    const QByteArray reply = RtuFrame(kSlowMeter, readReplyPdu(kSlowMeter, 100, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rtuClient.bytesAvailable(), qint64(reply.size()), 5000);
    QCOMPARE(rtuClient.readAll().toHex(' '), reply.toHex(' '));
    QVERIFY(lineIndex(QStringLiteral(" Ответ модема 200000006 отброшен")) >= 0);
}

// With one request in flight, thousands more in one go are more than the connection holds.
void TestGateway::floodOfWaitingRequestsClosesTheConnection() {
    station_->settings().ModbusTcpInFlight = 1;
    start();
    auto client = connectClient();
    QVERIFY(client);
    QByteArray flood;
    for (int i = 0; i < 5000; ++i)
        flood += MbapFrame(quint16(i), kSlowMeter, readPdu(0, 1));
    client->socket.write(flood);
    QTRY_COMPARE(client->socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(lineIndex(QStringLiteral(" Шлюз Modbus TCP, процесс 1: ждут отправки более 4096 "
                                     "запросов, подключение закрыто")) >= 0);
}

// A client floods requests that are refused at once and reads none of the answers: its
// connection is no longer read while answers pile up, and the log says the refusal once a
// second. Once it reads, every request is answered.
void TestGateway::clientThatDoesNotReadIsNotRead() {
    start();
    QTcpSocket client;
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    client.setReadBufferSize(4096);
    client.connectToHost(QHostAddress::LocalHost, station_->bridge().gateway()->port());
    QVERIFY(client.waitForConnected(3000));
    constexpr int kRequests = 400000; // 3.6 MB of answers
    QByteArray flood;
    for (int i = 0; i < kRequests; ++i)
        flood += MbapFrame(quint16(i), 99, readPdu(0, 1));
    client.write(flood);
    QTRY_VERIFY(!station_->bridge().gateway()->connections().empty());
    const QTcpSocket* served = station_->bridge().gateway()->connections().front()->socket();
    QTRY_VERIFY_WITH_TIMEOUT(served->bytesToWrite() > 1024 * 1024, 20000);
    // Until the server stops answering: the rest of the requests wait unread.
    for (qint64 before = -1; before != served->bytesToWrite();) {
        before = served->bytesToWrite();
        QTest::qWait(300);
    }
    QVERIFY2(served->bytesToWrite() < 2 * 1024 * 1024,
             qPrintable(QString::number(served->bytesToWrite())));

    const QByteArray answer = MbapFrame(0, 99, QByteArray::fromHex("830A"));
    client.setReadBufferSize(0);
    qint64 received = 0;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll().size()) == kRequests * answer.size(),
                             60000);
    const QStringList refusals =
        plainLines().filter(QStringLiteral("адрес 99 не найден в таблице - исключение 0x0A"));
    QVERIFY2(refusals.size() < 100, qPrintable(QString::number(refusals.size())));
    QVERIFY(!refusals.filter(QStringLiteral(" раз за 1 с)")).isEmpty());
}

void TestGateway::malformedHeaderClosesTheConnection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    QTest::newRow("protocol id") << hex("0001 0001 0006 01 03 0000 0001")
                                 << "идентификатор протокола 1 вместо 0";
    QTest::newRow("length 1") << hex("0001 0000 0001 01") << "длина 1 меньше 2";
    QTest::newRow("length 255") << hex("0001 0000 00FF 01")
                                << "длина 255 больше 254: запрос не помещается в кадр RTU";
    QTest::newRow("RTU bytes on the gateway")
        << RtuFrame(1, readPdu(1, 2)) << "идентификатор протокола 1 вместо 0";
}

// The connection closes with a line that says why; nothing is answered, nothing reaches the
// radio.
void TestGateway::malformedHeaderClosesTheConnection() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    start();
    auto client = connectClient();
    QVERIFY(client);
    client->socket.write(bytes);
    QTRY_COMPARE(client->socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client->socket.readAll(), QByteArray());
    QVERIFY(lineIndex(QStringLiteral(" Шлюз Modbus TCP, процесс 1: неверный заголовок MBAP (") +
                      reason + QStringLiteral("), подключение закрыто")) >= 0);
    QVERIFY(lineIndex(QStringLiteral("Шлюз Modbus TCP, процесс 1 завершен")) >= 0);
    QCOMPARE(lineIndex(QStringLiteral("to Com:")), -1);
}

// The requests that came whole before a malformed header in the same read are answered; then
// the connection closes.
void TestGateway::requestsBeforeAMalformedHeaderAreAnswered() {
    start();
    auto client = connectClient();
    QVERIFY(client);
    client->socket.write(MbapFrame(0x0101, 2, readPdu(3, 1)) +
                         QByteArray::fromHex("0001 0001 0006 01 03 0000 0001"));
    QTRY_COMPARE_WITH_TIMEOUT(client->socket.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(client->replies.size(), 1);
    QCOMPARE(client->reply(0x0101).toHex(' '),
             MbapFrame(0x0101, 2, readReplyPdu(2, 3, 1)).toHex(' '));
}

void TestGateway::offWhenPortIsZero() {
    station_->settings().ModbusTcpPort = 0;
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    QVERIFY(!station_->bridge().gateway());
    QCOMPARE(lineIndex(QStringLiteral("Шлюз Modbus TCP запущен")), -1);
}

QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
