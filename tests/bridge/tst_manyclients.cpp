// Several application clients on one simulated network, end to end: real sockets on loopback,
// the program's serial port on the simulator's pseudo-terminal.
#include "Bytes.h"
#include "ModbusSlave.h"
#include "SimOptions.h"
#include "support/LogLines.h"
#include "support/SimLine.h"

#include "link/Frame.h"
#include "shell/Station.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kMeters = 6; // the default network's routers, meter addresses 1 to 6
// This meter's replies come late, so a client can surely go away before its reply arrives.
constexpr int kSlowMeter = 6;
constexpr int kSlowMeterMs = 300;

// Holding register i of meter m holds m << 8 | i, so a reply names its meter and registers.
quint16 registerValue(int meter, int at) {
    return quint16(meter << 8 | at);
}

QByteArray readRequest(int meter, int start, int count) {
    return sim::WithModbusCrc(sim::Bytes({quint8(meter), 0x03}) + sim::Word(quint16(start)) +
                              sim::Word(quint16(count)));
}

QByteArray readReply(int meter, int start, int count, int (*value)(int, int) = nullptr) {
    QByteArray reply = sim::Bytes({quint8(meter), 0x03, quint8(2 * count)});
    for (int at = start; at < start + count; ++at)
        reply += sim::Word(value ? quint16(value(meter, at)) : registerValue(meter, at));
    return sim::WithModbusCrc(reply);
}

struct Exchange {
    QByteArray request;
    QByteArray reply;
};

// A Modbus client on its own connection: sends each request once the previous reply is whole,
// and keeps the replies that were not the ones it asked for.
class AskingClient {
public:
    AskingClient(quint16 port, QList<Exchange> exchanges) : exchanges_(std::move(exchanges)) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            buffer_ += socket.readAll();
            while (next_ < exchanges_.size() && buffer_.size() >= exchanges_[next_].reply.size()) {
                const QByteArray& expected = exchanges_[next_].reply;
                if (buffer_.left(expected.size()) != expected)
                    wrong.append(buffer_.left(expected.size()).toHex(' '));
                buffer_.remove(0, expected.size());
                if (++next_ < exchanges_.size()) socket.write(exchanges_[next_].request);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void begin() { socket.write(exchanges_.first().request); }
    bool done() const { return next_ == exchanges_.size(); }
    QByteArray extra() const { return buffer_; }

    QTcpSocket socket;
    QStringList wrong;

private:
    QList<Exchange> exchanges_;
    qsizetype next_ = 0;
    QByteArray buffer_;
};
} // namespace

class TestManyClients : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void sameMeterAtOnce();
    void fourClientsPollSixMeters();
    void closedClientNeitherStealsNorBlocks_data();
    void closedClientNeitherStealsNorBlocks();
    void onePerModemSendsInTurn();
    void unansweredRequestTimesOut();
    void longWriteReadsBack();

private:
    void start(bool onePerModem = false);
    std::unique_ptr<AskingClient> connectPoller(QList<Exchange> exchanges);
    void askTogether(const Exchange& first, const Exchange& second);
    QStringList plainLines() const;
    int lineIndex(const QString& start, int from = 0) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimLine> line_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
};

void TestManyClients::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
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
    sim::SimSettings settings;
    settings.fragmentSize = 8; // every reply in several pieces
    line_ = std::make_unique<SimLine>(*scenario, settings, dir_->filePath(QStringLiteral("ttyRF")));
    QVERIFY2(line_->pty.open(&error), qPrintable(error));

    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    line_->configure(station_->settings());
    std::vector<DeviceRow> rows;
    for (int meter = 1; meter <= kMeters; ++meter)
        rows.push_back({QStringLiteral("20000000%1").arg(meter), {}, meter, {}, {}, 0, 0});
    station_->table().setRows(rows);
}

void TestManyClients::cleanup() {
    station_.reset();
    line_.reset();
    dir_.reset();
}

void TestManyClients::start(bool onePerModem) {
    station_->settings().cbOnePerModem = onePerModem;
    station_->AStart();
    QVERIFY(station_->fields().b_start);
}

std::unique_ptr<AskingClient> TestManyClients::connectPoller(QList<Exchange> exchanges) {
    auto poller =
        std::make_unique<AskingClient>(station_->bridge().Srv()->port(), std::move(exchanges));
    if (!poller->socket.waitForConnected(3000)) return nullptr;
    return poller;
}

// Two clients ask at the same moment; each must get its own reply.
void TestManyClients::askTogether(const Exchange& first, const Exchange& second) {
    auto a = connectPoller({first});
    auto b = connectPoller({second});
    QVERIFY(a && b);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(2));
    a->begin();
    b->begin();
    QTRY_VERIFY(a->done() && b->done());
    QCOMPARE(a->wrong, QStringList());
    QCOMPARE(b->wrong, QStringList());
}

QStringList TestManyClients::plainLines() const {
    return PlainLines(station_->log());
}

int TestManyClients::lineIndex(const QString& start, int from) const {
    return LineIndex(plainLines(), start, from);
}

// Both ask meter 1 before either reply arrives; each gets its own registers.
void TestManyClients::sameMeterAtOnce() {
    start();
    askTogether({readRequest(1, 0, 2), readReply(1, 0, 2)},
                {readRequest(1, 10, 2), readReply(1, 10, 2)});
    if (QTest::currentTestFailed()) return;
    // With several clients, the log says which one each reply went to.
    QVERIFY(lineIndex(QStringLiteral("to TCP:") + HexDump(readReply(1, 0, 2)) +
                      QStringLiteral(" (Процесс 1)")) >= 0);
    QVERIFY(lineIndex(QStringLiteral("to TCP:") + HexDump(readReply(1, 10, 2)) +
                      QStringLiteral(" (Процесс 2)")) >= 0);
}

// Four clients poll the six meters in turn at once, each its own registers.
void TestManyClients::fourClientsPollSixMeters() {
    start();
    std::vector<std::unique_ptr<AskingClient>> pollers;
    for (int client = 0; client < 4; ++client) {
        QList<Exchange> exchanges;
        for (int round = 0; round < 3; ++round)
            for (int meter = 1; meter <= kMeters; ++meter) {
                const int first = client * 20 + round, count = client + 1;
                exchanges.append(
                    {readRequest(meter, first, count), readReply(meter, first, count)});
            }
        pollers.push_back(connectPoller(exchanges));
        QVERIFY(pollers.back());
    }
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(4));
    for (auto& poller : pollers)
        poller->begin();
    for (auto& poller : pollers) {
        QTRY_VERIFY_WITH_TIMEOUT(poller->done(), 30000);
        QCOMPARE(poller->wrong, QStringList());
    }
}

void TestManyClients::closedClientNeitherStealsNorBlocks_data() {
    QTest::addColumn<bool>("onePerModem");
    QTest::newRow("all at once") << false;
    QTest::newRow("one per modem") << true;
}

// A closes before its reply arrives; B asks the same meter meanwhile. A's late reply is dropped,
// B gets its own.
void TestManyClients::closedClientNeitherStealsNorBlocks() {
    QFETCH(bool, onePerModem);
    start(onePerModem);
    auto a = connectPoller({{readRequest(kSlowMeter, 0, 4), readReply(kSlowMeter, 0, 4)}});
    auto b = connectPoller({{readRequest(kSlowMeter, 100, 2), readReply(kSlowMeter, 100, 2)}});
    QVERIFY(a && b);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(2));
    a->begin();
    QTRY_VERIFY(lineIndex(QStringLiteral("to Com:")) >= 0);
    a->socket.abort();
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    b->begin();
    QTRY_VERIFY(b->done());
    QCOMPARE(b->wrong, QStringList());
    QTest::qWait(200); // nothing else follows
    QCOMPARE(b->extra(), QByteArray());
    QVERIFY(lineIndex(QStringLiteral(" Ответ модема 200000006 отброшен")) >= 0);
}

// Two requests to one meter: the second leaves only after the first reply came back.
void TestManyClients::onePerModemSendsInTurn() {
    start(true);
    askTogether({readRequest(2, 0, 3), readReply(2, 0, 3)},
                {readRequest(2, 50, 1), readReply(2, 50, 1)});
    if (QTest::currentTestFailed()) return;
    const int firstSent = lineIndex(QStringLiteral("to Com:"));
    const int firstAnswered = lineIndex(QStringLiteral("to TCP:"));
    const int secondSent = lineIndex(QStringLiteral("to Com:"), firstSent + 1);
    QVERIFY(firstSent >= 0 && firstAnswered > firstSent);
    QVERIFY2(secondSent > firstAnswered, qPrintable(plainLines().join(u'\n')));
}

// A request the meter ignores (bad CRC) holds its modem until the reply timeout and the wait for
// its late reply; then the next request goes out and is answered.
void TestManyClients::unansweredRequestTimesOut() {
    station_->setTimeScale(0.2); // 10 s become 2 s
    station_->settings().eReplyTimeout = 1;
    start(true);
    QByteArray ignored = readRequest(3, 0, 1);
    ignored[7] = char(ignored[7] ^ 0xFF);
    auto a = connectPoller({{readRequest(3, 0, 1), readReply(3, 0, 1)}});
    QVERIFY(a);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    a->socket.write(ignored);
    QTRY_VERIFY(lineIndex(QStringLiteral("to Com:")) >= 0);
    a->begin();
    QTRY_VERIFY(a->done());
    QCOMPARE(a->wrong, QStringList());
    const int timedOut = lineIndex(QStringLiteral(" Нет ответа от модема 200000003 (Процесс 1)"));
    QVERIFY(timedOut > 0);
    QCOMPARE(lineIndex(QStringLiteral("to Com:"), lineIndex(QStringLiteral("to Com:")) + 1),
             timedOut + 1);
}

// A write of 120 registers (249 bytes, two data frames) reaches the meter and reads back.
void TestManyClients::longWriteReadsBack() {
    start();
    QByteArray write = sim::Bytes({4, 0x10}) + sim::Word(5) + sim::Word(120) + sim::Bytes({240});
    for (int at = 5; at < 125; ++at)
        write += sim::Word(quint16(0xA000 + at));
    write = sim::WithModbusCrc(write);
    QCOMPARE(write.size(), 249);
    const QByteArray ack =
        sim::WithModbusCrc(sim::Bytes({4, 0x10}) + sim::Word(5) + sim::Word(120));
    const auto written = [](int, int at) { return 0xA000 + at; };
    auto client =
        connectPoller({{write, ack}, {readRequest(4, 5, 120), readReply(4, 5, 120, written)}});
    QVERIFY(client);
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
    client->begin();
    QTRY_VERIFY(client->done());
    QCOMPARE(client->wrong, QStringList());
    // One client: the plain line, no process suffix.
    QVERIFY(plainLines().contains(QStringLiteral("to TCP:") + HexDump(ack)));
}

QTEST_GUILESS_MAIN(TestManyClients)
#include "tst_manyclients.moc"
