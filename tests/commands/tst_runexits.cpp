/*
 * Checks what runs send, print and return when the program and the simulator are separate
 * processes. The refusal test goes through a table of bad requests and compares the exit code, the
 * error text and the simulator's log. The other tests cover runs that go ahead: a write that must
 * not form a network, a reading of the meters, and a check of map files. To see traffic, a test
 * starts the simulator with -v and calls heardUpToProbe only after the run has ended.
 */
#include "RunProcesses.h"

#include <QDir>
#include <QFile>

// Exit 2 means nothing was sent: every option and every need of a run is checked before the
// link starts. The simulator logs each byte it receives, so "RX:" shows whether anything came.
class TestRunExits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedBeforeTheLink_data();
    void refusedBeforeTheLink();
    void runSendsOnlyItsOwnCommands();
    void metersReadOnceAndMapsChecked();
};

// The column withTable says whether the program gets a device table, and says is a part of the
// expected error. Where a row is not about the table it gets one, so that a missing coordinator
// cannot be the cause of the refusal.
void TestRunExits::refusedBeforeTheLink_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withTable");
    QTest::addColumn<QString>("says");
    const QString missing = QStringLiteral("/nonexistent-folder/out.txt");
    QTest::newRow("flash without --firmware")
        << QStringList{"--run", "flash"} << true << "--firmware FILE";
    QTest::newRow("flash, no such file")
        << QStringList{"--run", "flash", "--firmware", "/nonexistent-folder/m.bin"} << true
        << "не найден файл прошивки";
    QTest::newRow("rs485 without a table")
        << QStringList{"--run", "write-config", "--rs485", "normal"} << false
        << "Не задан координатор";
    QTest::newRow("read-config without a table")
        << QStringList{"--run", "read-config"} << false << "Не задан координатор";
    QTest::newRow("restart without a table")
        << QStringList{"--run", "restart", "--keep"} << false << "Не задан координатор";
    QTest::newRow("survey --out in a missing folder")
        << QStringList{"--run", "survey", "--out", missing} << true << "нет папки";
    // OUT stands for a writable path that the test fills in, so only the folder of the map is
    // wrong here.
    QTest::newRow("survey --map in a missing folder")
        << QStringList{"--run", "survey", "--out", "OUT", "--map", "/nonexistent-folder/m.svg"}
        << true << "нет папки";
    QTest::newRow("address-table --out in a missing folder")
        << QStringList{"--run", "address-table", "--out", missing} << true << "нет папки";
    QTest::newRow("bridge-on abc")
        << QStringList{"--run", "bridge-on", "abc"} << true << "«abc» не серийный номер";
    // 14 hex digits make 7 bytes, while a MAC address here has 8 bytes, or 16 digits.
    QTest::newRow("search, 14 digits")
        << QStringList{"--run", "search", "00124B00000001"} << true << "не MAC-адрес";
    // Only the parity is wrong, and the error must name that field with its value.
    QTest::newRow("rs, one bad field")
        << QStringList{"--run", "write-config", "--rs", "9600,8,space,1,10"} << true
        << "четность «space»";
    QTest::newRow("com 0") << QStringList{"--run", "read-config", "--com", "0"} << true
                           << "--com: 0";
    QTest::newRow("com 100") << QStringList{"--run", "read-config", "--com", "100"} << true
                             << "--com: 100";
    QTest::newRow("readings-export without --out")
        << QStringList{"--run", "readings-export"} << true << "не задан файл (--out FILE)";
    QTest::newRow("readings-export, bad time")
        << QStringList{"--run", "readings-export", "--from", "yesterday", "--out", "OUT"} << true
        << "Недопустимое время для --from: yesterday";
    // The time is well formed and read-meters is a valid run; the combination is what is refused.
    QTest::newRow("--from with another run")
        << QStringList{"--run", "read-meters", "--from", "2026-12-01"} << true
        << "--from действует только с --run readings-export";
    QTest::newRow("read-meters --out in a missing folder")
        << QStringList{"--run", "read-meters", "--out", missing} << true << "нет папки";
}

void TestRunExits::refusedBeforeTheLink() {
    QFETCH(QStringList, args);
    QFETCH(bool, withTable);
    QFETCH(QString, says);
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    // Replaces OUT inside every argument, wherever it occurs, so no row may use these capitals for
    // anything else. The match is case-sensitive and leaves --out alone.
    args.replaceInStrings(QStringLiteral("OUT"), sim.dir.filePath(QStringLiteral("out.txt")));
    const DaemonRun run = runDaemon(sim, args, withTable);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    const QByteArray heard = heardUpToProbe(sim);
    // The probe is sent after the run, so its line shows that the simulator was listening and its
    // log is complete up to there. One line means the run sent nothing; none would mean the probe
    // was not heard.
    QVERIFY2(heard.count("RX:") == 1, heard.constData()); // the probe's own
}

// A run forms no network unless it is --run net-start, and accepts the forms users type.
void TestRunExits::runSendsOnlyItsOwnCommands() {
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    // The alias is given as 16 plain digits, without the 0x prefix and spaces used elsewhere.
    const DaemonRun run =
        runDaemon(sim, {"--run", "write-config", "--alias", "0011223344556677"}, true, true);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("Изменение имени модема успешно")));
    const QByteArray heard = heardUpToProbe(sim);
    // Shows first that the run's own commands arrived; without this, the missing network command
    // below would prove nothing.
    QVERIFY2(heard.count("RX:") > 1, heard.constData());
    QVERIFY2(!heard.contains("form network"), heard.constData());
    QVERIFY(!run.out.contains(QStringLiteral("Сервер запущен"))); // no port for clients
}

// read-meters reads every mapped meter of the table once; check-maps says 2 for a bad map.
void TestRunExits::metersReadOnceAndMapsChecked() {
    SimProcess sim;
    QVERIFY(sim.start({}));
    DaemonRun run = runDaemon(sim, {"--run", "read-meters"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The leading line break ties the match to the start of a line, and the tabs separate the
    // columns. The last router of the table is chosen, so the reading has gone through to the end.
    QVERIFY2(run.out.contains(QStringLiteral("\n200000006\t6\tfrequency\t")), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("Прочитано счетчиков: 6 из 6")));

    // The folder must exist first, because opening a file for writing does not create its
    // directory.
    QVERIFY(QDir(sim.dir.path()).mkpath(QStringLiteral("maps")));
    QFile bad(sim.dir.filePath(QStringLiteral("maps/bad.yaml")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("meter_type: X\ngroups: {g: 1m}\nregisters:\n  - {name: a, function: 3}\n");
    // Closing writes out the buffered text before the other process reads the file.
    bad.close();
    run = runDaemon(sim, {"--run", "check-maps"}, false);
    // One bad map decides the exit code, yet the good one is still reported, so checking does not
    // stop at the first error. This run needs no device table.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.out.contains(QStringLiteral("orion.yaml: тип счетчика \"ОРНИК-совместимый\", "
                                             "регистров 6, групп 2")),
             qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("Ошибка: ") + bad.fileName() +
                             QStringLiteral(", строка 4: не задано поле \"type\"")));
}

QTEST_GUILESS_MAIN(TestRunExits)
#include "tst_runexits.moc"
