#include "SimHarness.h"

#include "link/ModemAddress.h"

// Each fault switch does what it says, for the coordinator and for a router.
class TestSimFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void coordinatorFaults_data();
    void coordinatorFaults();
    void lateAnswerComesAfterTheLoopRuns();
    void splitRepeatsWithTheSeed();
    void routerFaults_data();
    void routerFaults();
    void bootLoaderFaults();
};

namespace {
QByteArray f(quint8 type, const QByteArray& body) {
    return BuildFrame(type, body).Msg;
}

sim::Scenario withFault(const QString& target, const QString& fault) {
    sim::Scenario s = SimHarness::defaultScenario();
    sim::NodeFaults* faults = &s.coordinator.faults;
    for (sim::Router& r : s.routers)
        if (r.sn == target) faults = &r.faults;
    const qsizetype eq = fault.indexOf(u'=');
    QString error;
    if (!sim::SetFault(*faults, fault.left(eq), eq < 0 ? QString() : fault.mid(eq + 1), &error))
        qFatal("%s", qPrintable(error));
    return s;
}

const QByteArray kPanRead = hex("3C 03 00 03 3E");
const QByteArray kPanAnswer = hex("3C 43 02 1B 50 0A 3E");
} // namespace

void TestSimFaults::coordinatorFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("answers"); // to two PAN ID reads
    QTest::newRow("none") << QString() << kPanAnswer + kPanAnswer;
    QTest::newRow("silent") << QStringLiteral("silent") << QByteArray();
    QTest::newRow("corrupt-check")
        << QStringLiteral("corrupt-check") << hex("3C 43 02 1B 50 F5 3E 3C 43 02 1B 50 F5 3E");
    QTest::newRow("break-end") << QStringLiteral("break-end")
                               << hex("3C 43 02 1B 50 0A 00 3C 43 02 1B 50 0A 00");
    QTest::newRow("nak every 2nd") << QStringLiteral("nak=2") << kPanAnswer + f(0x4B, hex("00"));
    QTest::newRow("split") << QStringLiteral("split") << kPanAnswer + kPanAnswer;
}

void TestSimFaults::coordinatorFaults() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, answers);
    SimHarness sim(SimHarness::zeroDelay(), fault.isEmpty()
                                                ? SimHarness::defaultScenario()
                                                : withFault(QStringLiteral("coordinator"), fault));
    sim.network.receive(kPanRead);
    sim.network.receive(kPanRead);
    QCoreApplication::processEvents();
    QCOMPARE(sim.out.toHex(' '), answers.toHex(' '));
    if (fault == u"split")
        QVERIFY(sim.writes > 2);
    else
        QCOMPARE(sim.writes, answers.isEmpty() ? 0 : 2);
}

void TestSimFaults::lateAnswerComesAfterTheLoopRuns() {
    sim::SimSettings settings;
    settings.timeScale = 1;
    sim::Scenario s = withFault(QStringLiteral("coordinator"), QStringLiteral("late=20"));
    s.timing.answerMs = 0;
    SimHarness sim(settings, s);
    sim.network.receive(kPanRead);
    QVERIFY(sim.out.isEmpty());
    QCOMPARE(sim.collect(int(kPanAnswer.size())), kPanAnswer);
}

void TestSimFaults::splitRepeatsWithTheSeed() {
    const auto pieces = [](quint32 seed) {
        sim::SimSettings settings = SimHarness::zeroDelay();
        settings.seed = seed;
        SimHarness sim(settings, withFault(QStringLiteral("coordinator"), QStringLiteral("split")));
        QList<int> sizes;
        QObject::connect(&sim.network, &sim::ModemNetwork::output,
                         [&](const QByteArray& b) { sizes << int(b.size()); });
        for (int i = 0; i < 5; ++i)
            sim.network.receive(hex("3C 0A 00 0A 3E"));
        return std::make_pair(sizes, sim.out);
    };
    const auto first = pieces(7);
    QCOMPARE(first.second, f(0x4A, AddressFieldFromSN(QStringLiteral("100000001"))).repeated(5));
    QVERIFY(first.first.size() > 5);
    QCOMPARE(pieces(7).first, first.first);
}

void TestSimFaults::routerFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<quint8>("confirmation");
    QTest::addColumn<QByteArray>("data"); // the meter's reply frame as it arrives
    const QByteArray field = AddressFieldFromSN(QStringLiteral("200000003"));
    const QByteArray reply =
        f(0xC2, hex("04 11") + field + sim::WithModbusCrc(hex("03 03 02 03EB")));
    QByteArray corrupted = reply;
    corrupted[corrupted.size() - 2] = char(quint8(corrupted[corrupted.size() - 2]) ^ 0xFF);
    QTest::newRow("none") << QString() << quint8(0x01) << reply;
    QTest::newRow("silent") << QStringLiteral("silent") << quint8(0x01) << QByteArray();
    QTest::newRow("nak") << QStringLiteral("nak=1") << quint8(0x04) << QByteArray();
    QTest::newRow("corrupt-check") << QStringLiteral("corrupt-check") << quint8(0x01) << corrupted;
}

void TestSimFaults::routerFaults() {
    QFETCH(QString, fault);
    QFETCH(quint8, confirmation);
    QFETCH(QByteArray, data);
    SimHarness sim(SimHarness::zeroDelay(), fault.isEmpty()
                                                ? SimHarness::defaultScenario()
                                                : withFault(QStringLiteral("200000003"), fault));
    const QByteArray field = AddressFieldFromSN(QStringLiteral("200000003"));
    sim.network.receive(f(0x81, '\x04' + field + sim::WithModbusCrc(hex("03 03 0000 0001"))));
    QCOMPARE(sim.collect(16), f(0xC1, '\x04' + field + char(confirmation)));
    QCoreApplication::processEvents();
    QCOMPARE(sim.out.toHex(' '), data.toHex(' '));
}

void TestSimFaults::bootLoaderFaults() {
    sim::NodeFaults faults;
    faults.bootStatus = 0x44;
    faults.nakEvery = 2;
    sim::BootLoader loader(faults);
    QCOMPARE(loader.feed(hex("03 20 20")).reply, hex("00 CC"));
    QCOMPARE(loader.feed(hex("03 20 20")).reply, hex("00 33"));
    QCOMPARE(loader.feed(hex("03 23 23")).reply, hex("00 CC 03 44 44"));
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_simfaults.moc"
