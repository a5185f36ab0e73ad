/*
 * Checks how scenarios and command lines are read, without running a simulator. The parsers return
 * an empty result and fill in an error text when they refuse their input. The tables of bad input
 * pair each case with a fragment that text must contain, mostly the path or option at fault, so
 * other wording can change freely. The built-in default scenario is checked for the shape of its
 * network.
 */
#include "SimHarness.h"

class TestSimScenario : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultScenarioShape();
    void rejectsBadScenario_data();
    void rejectsBadScenario();
    void faultsFromScenario();
    void options_data();
    void options();
};

void TestSimScenario::defaultScenarioShape() {
    const sim::Scenario s = SimHarness::defaultScenario();
    QCOMPARE(s.coordinator.sn, QStringLiteral("100000000"));
    QVERIFY(s.routers.size() >= 6);
    int twoHops = 0;
    // A parent of 0x0000 marks a router one hop away. For the others, the parent must itself be
    // such a router, which rules out chains longer than two hops and parents that don't exist.
    for (const sim::Router& r : s.routers) {
        QCOMPARE(r.mac.size(), 8);
        QCOMPARE(r.alias.size(), 8);
        if (r.parent != 0x0000) {
            const bool parentIsOneHop =
                std::any_of(s.routers.begin(), s.routers.end(), [&](const sim::Router& p) {
                    return p.nwk == r.parent && p.parent == 0x0000;
                });
            QVERIFY2(parentIsOneHop, qPrintable(r.sn));
            ++twoHops;
        }
    }
    // An exact count, so adding or moving a two-hop router in the default scenario means changing
    // this number too.
    QCOMPARE(twoHops, 2);
}

// Apart from the first row, the JSON is well formed and has one thing wrong, so the error can only
// come from the check that the row names.
void TestSimScenario::rejectsBadScenario_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("where");
    QTest::newRow("not json") << QByteArray("{") << QStringLiteral("JSON");
    QTest::newRow("no coordinator sn")
        << QByteArray(R"({"coordinator":{}})") << QStringLiteral("coordinator.sn");
    // Ten digits are too many; the default coordinator's number has nine.
    QTest::newRow("sn too long") << QByteArray(R"({"coordinator":{"sn":"1234567890"}})")
                                 << QStringLiteral("coordinator.sn");
    QTest::newRow("short mac") << QByteArray(R"({"coordinator":{"sn":"1","mac":"0011"}})")
                               << QStringLiteral("coordinator.mac");
    // The text has the full 16 characters for eight bytes, so it is the ZZ that must be refused
    // and not the length.
    QTest::newRow("bad hex") << QByteArray(
                                    R"({"coordinator":{"sn":"1","alias":"00000000000000ZZ"}})")
                             << QStringLiteral("coordinator.alias");
    // Read as hex, 10000 is one more than FFFF, the largest 16-bit value.
    QTest::newRow("pan too big") << QByteArray(R"({"coordinator":{"sn":"1","panId":"10000"}})")
                                 << QStringLiteral("coordinator.panId");
    // The second of the two is blamed, hence index 1.
    QTest::newRow("twice the same router")
        << QByteArray(R"({"coordinator":{"sn":"1"},"routers":[{"sn":"2"},{"sn":"2"}]})")
        << QStringLiteral("routers[1].sn");
    // Serial numbers must differ across the whole network, not just among the routers.
    QTest::newRow("router with the coordinator's number")
        << QByteArray(R"({"coordinator":{"sn":"1"},"routers":[{"sn":"1"}]})")
        << QStringLiteral("routers[0].sn");
    QTest::newRow("unknown fault")
        << QByteArray(R"({"coordinator":{"sn":"1","faults":{"explode":true}}})")
        << QStringLiteral("coordinator.faults");
    // A register holds 16 bits, so 65535 is the largest value.
    QTest::newRow("register out of range")
        << QByteArray(
               R"({"coordinator":{"sn":"1"},"routers":[{"sn":"2","meter":{"holding":[70000]}}]})")
        << QStringLiteral("routers[0].meter.holding");
}

void TestSimScenario::rejectsBadScenario() {
    QFETCH(QByteArray, json);
    QFETCH(QString, where);
    QString error;
    QVERIFY(!sim::ParseScenario(json, &error));
    QVERIFY2(error.contains(where), qPrintable(error));
}

// Switches are given as true, counts and times as numbers. The boot status is text because JSON
// has no hex numbers.
void TestSimScenario::faultsFromScenario() {
    QString error;
    const auto s = sim::ParseScenario(
        R"({"coordinator":{"sn":"1","faults":{"late":250,"split":true,"boot-status":"0x44"}},
        "routers":[{"sn":"2","faults":{"silent":true,"nak":3}}]})",
        &error);
    // Ends the test before s is dereferenced below, should parsing have failed.
    QVERIFY2(s, qPrintable(error));
    QCOMPARE(s->coordinator.faults.lateMs, 250);
    QVERIFY(s->coordinator.faults.split);
    QCOMPARE(s->coordinator.faults.bootStatus, 0x44);
    QVERIFY(s->routers[0].faults.silent);
    QCOMPARE(s->routers[0].faults.nakEvery, 3);
}

void TestSimScenario::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("pty") << QStringList{"--pty", "/tmp/x"} << QString();
    // With neither link or with both, the same complaint is expected: --pty and --connect exclude
    // each other, and one is required.
    QTest::newRow("no link") << QStringList{} << QStringLiteral("exactly one");
    QTest::newRow("both links") << QStringList{"--pty", "/tmp/x", "--connect", "127.0.0.1:1025"}
                                << QStringLiteral("exactly one");
    QTest::newRow("bad port") << QStringList{"--connect", "127.0.0.1:0"}
                              << QStringLiteral("HOST:PORT");
    // No --scenario is given, so the router 200000003 has to be in the default one. The next row
    // uses a number that isn't there.
    QTest::newRow("fault on a router")
        << QStringList{"--pty", "p", "--fault", "200000003:nak=2"} << QString();
    QTest::newRow("fault on nobody")
        << QStringList{"--pty", "p", "--fault", "999:silent"} << QStringLiteral("no node");
    QTest::newRow("fault unknown") << QStringList{"--pty", "p", "--fault", "coordinator:melt"}
                                   << QStringLiteral("unknown fault");
    QTest::newRow("fragment too big")
        << QStringList{"--pty", "p", "--fragment-size", "245"} << QStringLiteral("fragment-size");
    QTest::newRow("pattern") << QStringList{"--pty", "p", "--func-status-pattern", "12G4"}
                             << QStringLiteral("func-status-pattern");
}

void TestSimScenario::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QString why;
    QString help;
    // The list begins with the program's name, as argv does, and the row's arguments follow it.
    const auto o = sim::ParseOptions(QStringList{"rf-modem-sim"} + args, &why, &help);
    // A row with no error text must be accepted, and the parser's reason is printed if it isn't.
    // Otherwise both the refusal and the right reason are required.
    if (error.isEmpty())
        QVERIFY2(o, qPrintable(why));
    else
        QVERIFY2(!o && why.contains(error), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestSimScenario)
#include "tst_simscenario.moc"
