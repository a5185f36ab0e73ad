/*
 * Feeds request frames to a simulated network inside the test process and compares the bytes it
 * puts out with what the chosen fault should leave of them. The harness gathers output in out and
 * counts the separate writes, which is how a split answer is told from a whole one. Tests without
 * delays compare straight away, while those about lateness run the event loop with real time.
 * Faults that depend on chance are run again with the same seed and must repeat themselves.
 */
#include "SimHarness.h"
#include "Triggers.h"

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
    void replySharesRepeatWithTheSeed();
    void bootLoaderFaults();
};

namespace {
// Gives the whole frame as bytes: 3C, type, body length, body, check, 3E. The check is the XOR of
// type, length and body.
QByteArray f(quint8 type, const QByteArray& body) {
    return BuildFrame(type, body).Msg;
}

// Takes a fault as NAME or NAME=VALUE: "nak=2" becomes name nak and value 2. Without "=", eq is
// -1, left(-1) returns the whole text and the value is empty. A refused fault aborts the run, as
// QVERIFY can't be used in a function that returns a value.
sim::Scenario withCoordinatorFault(const QString& fault) {
    sim::Scenario s = SimHarness::defaultScenario();
    const qsizetype eq = fault.indexOf(u'=');
    QString error;
    if (!sim::SetFault(s.coordinator.faults, fault.left(eq), eq < 0 ? QString() : fault.mid(eq + 1),
                       &error))
        qFatal("%s", qPrintable(error));
    return s;
}

const QByteArray kPanRead = hex("3C 03 00 03 3E");
// The check byte works out as 43 ^ 02 ^ 1B ^ 50 = 0A.
const QByteArray kPanAnswer = hex("3C 43 02 1B 50 0A 3E");
} // namespace

void TestSimFaults::coordinatorFaults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("answers"); // to two PAN ID reads
    QTest::newRow("none") << QString() << kPanAnswer + kPanAnswer;
    QTest::newRow("silent") << QStringLiteral("silent") << QByteArray();
    // The check 0A is inverted to F5 and the rest of the frame stays as it was.
    QTest::newRow("corrupt-check")
        << QStringLiteral("corrupt-check") << hex("3C 43 02 1B 50 F5 3E 3C 43 02 1B 50 F5 3E");
    QTest::newRow("break-end") << QStringLiteral("break-end")
                               << hex("3C 43 02 1B 50 0A 00 3C 43 02 1B 50 0A 00");
    // The first read is answered as usual and the second gets a 4B frame in place of the answer.
    QTest::newRow("nak every 2nd") << QStringLiteral("nak=2") << kPanAnswer + f(0x4B, hex("41"));
    // Splitting changes no byte, so this row expects the same as "none". Only the count of writes
    // can show the fault.
    QTest::newRow("split") << QStringLiteral("split") << kPanAnswer + kPanAnswer;
}

void TestSimFaults::coordinatorFaults() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, answers);
    SimHarness sim(SimHarness::zeroDelay(),
                   fault.isEmpty() ? SimHarness::defaultScenario() : withCoordinatorFault(fault));
    sim.network.receive(kPanRead);
    sim.network.receive(kPanRead);
    QCoreApplication::processEvents();
    QCOMPARE(sim.out.toHex(' '), answers.toHex(' '));
    // Two answers in more than two writes mean that at least one was cut. Without the split an
    // answer goes out in one write, and a silent coordinator makes none.
    if (fault == u"split")
        QVERIFY(sim.writes > 2);
    else
        QCOMPARE(sim.writes, answers.isEmpty() ? 0 : 2);
}

void TestSimFaults::lateAnswerComesAfterTheLoopRuns() {
    sim::SimSettings settings;
    settings.timeScale = 1;
    sim::Scenario s = withCoordinatorFault(QStringLiteral("late=20"));
    // Leaves the 20 ms of the fault as the delay under test.
    s.timing.answerMs = 0;
    SimHarness sim(settings, s);
    sim.network.receive(kPanRead);
    // Checked before the event loop has run: an answer sent from within receive() would fail here.
    QVERIFY(sim.out.isEmpty());
    QCOMPARE(sim.collect(int(kPanAnswer.size())), kPanAnswer);
}

void TestSimFaults::splitRepeatsWithTheSeed() {
    // Returns the size of each write and the joined output for one seed. No event loop runs in
    // here, so the comparison below relies on zeroDelay() letting the answers leave within
    // receive().
    const auto pieces = [](quint32 seed) {
        sim::SimSettings settings = SimHarness::zeroDelay();
        settings.seed = seed;
        SimHarness sim(settings, withCoordinatorFault(QStringLiteral("split")));
        QList<int> sizes;
        QObject::connect(&sim.network, &sim::ModemNetwork::output,
                         [&](const QByteArray& b) { sizes << int(b.size()); });
        for (int i = 0; i < 5; ++i)
            sim.network.receive(hex("3C 0A 00 0A 3E"));
        return std::make_pair(sizes, sim.out);
    };
    const auto first = pieces(7);
    QCOMPARE(first.second, f(0x4A, AddressFieldFromSN(QStringLiteral("100000000"))).repeated(5));
    // Five answers in more than five pieces, so the repeat check below compares real cuts and not
    // just five whole frames.
    QVERIFY(first.first.size() > 5);
    QCOMPARE(pieces(7).first, first.first);
}

void TestSimFaults::routerFaults_data() {
    QTest::addColumn<QString>("router");
    // The status byte that ends the C1 frame. Only the nak row expects something other than 01.
    QTest::addColumn<quint8>("confirmation");
    QTest::addColumn<QString>("data"); // what becomes of the meter's reply frame
    QTest::addColumn<int>("slave");
    namespace t = sim::triggers;
    // Each meter answers as its router's table address.
    QTest::newRow("healthy") << t::kHealthy << quint8(0x01) << "as is" << 1;
    // The request is still confirmed with 01. What goes missing is the meter's reply, so the two
    // frames are checked apart.
    QTest::newRow("silent") << t::kSilent << quint8(0x01) << "none" << 2;
    QTest::newRow("nak") << t::kNak << quint8(0x04) << "none" << 3;
    QTest::newRow("corrupt-check") << t::kCorruptCheck << quint8(0x01) << "corrupt" << 4;
    QTest::newRow("break-end") << t::kBreakEnd << quint8(0x01) << "broken" << 5;
    QTest::newRow("split") << t::kSplit << quint8(0x01) << "split" << 7;
}

// The fault fixture's routers, over the data path.
void TestSimFaults::routerFaults() {
    QFETCH(QString, router);
    QFETCH(quint8, confirmation);
    QFETCH(QString, data);
    QFETCH(int, slave);
    QString error;
    const auto fixture =
        sim::LoadScenario(sim::BuiltInScenario(QLatin1String(sim::triggers::kScenario)), &error);
    QVERIFY2(fixture, qPrintable(error));
    SimHarness sim(SimHarness::zeroDelay(), *fixture);
    const QByteArray field = AddressFieldFromSN(router);
    const QByteArray address(1, char(slave));
    // The body carries a Modbus request: function 03, first register 0000, one register, then the
    // CRC.
    sim.network.receive(
        f(0x81, '\x04' + field + sim::WithModbusCrc(address + hex("03 0000 0001"))));
    // The frame has 16 bytes: five of framing, the 04, nine of address field and the status.
    // collect() takes them out of sim.out, so that only the meter's reply is left there to
    // compare.
    QCOMPARE(sim.collect(16), f(0xC1, '\x04' + field + char(confirmation)));
    // Read after the confirmation, so that its write doesn't count towards the split check at the
    // end.
    const int writesBefore = sim.writes;
    QCoreApplication::processEvents();
    // The healthy reply: function 03, two data bytes, value 03E8, which is 1000. The code below
    // damages this copy in the way the row names.
    QByteArray reply =
        f(0xC2, hex("04 11") + field + sim::WithModbusCrc(address + hex("03 02 03E8")));
    // The check is the last byte but one and the end marker is the last. "as is" and "split" leave
    // the expected bytes alone.
    if (data == u"none")
        reply.clear();
    else if (data == u"corrupt")
        reply[reply.size() - 2] = char(quint8(reply[reply.size() - 2]) ^ 0xFF);
    else if (data == u"broken")
        reply[reply.size() - 1] = '\0';
    QCOMPARE(sim.out.toHex(' '), reply.toHex(' '));
    if (data == u"split") QVERIFY(sim.writes - writesBefore > 1);
}

// drop=PERCENT and late-share=PERCENT:MS pick their replies by the seed: the same seed, the
// same replies lost and late.
void TestSimFaults::replySharesRepeatWithTheSeed() {
    // Sends 40 requests under one seed. Returns a letter for each and the number of replies that
    // came after the loop, counted by their type byte C2. The loop must be done within 300 ms, or
    // a late reply would arrive inside it and pass for a prompt one.
    const auto outcomes = [](quint32 seed) {
        sim::SimSettings settings = SimHarness::zeroDelay();
        settings.seed = seed;
        settings.timeScale = 1; // the late share's delay is real
        sim::Scenario s = SimHarness::defaultScenario();
        s.timing.answerMs = 0;
        s.timing.meterMs = 0;
        QString error;
        if (!sim::SetFault(s.routers[0].faults, QStringLiteral("drop"), QStringLiteral("30"),
                           &error) ||
            !sim::SetFault(s.routers[0].faults, QStringLiteral("late-share"),
                           QStringLiteral("30:300"), &error))
            qFatal("%s", qPrintable(error));
        SimHarness sim(settings, s);
        const QByteArray field = AddressFieldFromSN(s.routers[0].sn);
        const quint8 slave = quint8(s.routers[0].meter.slave);
        QString seen; // a: answered at once, l: late or lost
        for (int i = 0; i < 40; ++i) {
            sim.network.receive(
                f(0x81, '\x04' + field +
                            sim::WithModbusCrc(QByteArray(1, char(slave)) + hex("03 0000 0001"))));
            // Must be taken out first, or sim.out would never be empty below and each request
            // would count as answered.
            sim.collect(16); // the confirmation
            QCoreApplication::processEvents();
            seen += sim.out.isEmpty() ? u'l' : u'a';
            sim.out.clear();
        }
        // Those that come late come 300 ms later.
        (void)QTest::qWaitFor([&] { return !sim.out.isEmpty(); }, 3000);
        // The wait above ends with the first late reply. This gives the others, whose requests
        // were sent slightly later, time to arrive.
        QTest::qWait(100);
        return std::make_pair(seen, sim.out.count(char(0xC2)));
    };
    const auto first = outcomes(7);
    QCOMPARE(first.first.count(u'a') + first.first.count(u'l'), 40);
    // Two shares of 30 percent make about 20 to 24 of the 40 replies late or lost, depending on
    // how they overlap. The bounds are wide enough for an uneven seed.
    QVERIFY2(first.first.count(u'l') >= 10 && first.first.count(u'l') <= 30,
             qPrintable(first.first));
    QVERIFY(first.second > 0 && first.second < first.first.count(u'l')); // late ones, not lost
    QCOMPARE(outcomes(7), first);
    // A different seed must give a different pattern, or the repeat above would also pass with the
    // seed ignored.
    QVERIFY(outcomes(8).first != first.first);
}

// Feeds the boot loader directly, without a network. The loader counts packets between calls, so
// the order matters: with nakEvery 2 the first gets CC, the second, though identical, gets 33, and
// the third gets CC again. That third reply also carries the status 0x44 set in the faults.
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
