/*
 * Checks network commands given on the command line. The option test calls the parser within the
 * test process, while the others start a simulator, run the daemon against it and judge the run by
 * its exit code and output, or by the file it wrote. The simulator has to be started before the
 * daemon, and the results are read after the run has ended. The expected serial numbers and
 * addresses come from the simulated network.
 */
#include "RunProcesses.h"

#include "shell/CommandLine.h"

#include <QFile>

// The program run from the command line against the simulator, as a script would.
class TestNetworkRuns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void addressTable();
    void confirmations_data();
    void confirmations();
    void netStartAfterTheStartUpsOwn();
};

void TestNetworkRuns::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a part of the error, or empty when accepted
    QTest::addColumn<QString>("target");
    QTest::newRow("address-table") << QStringList{"address-table", "--out", "t.txt"} << ""
                                   << "";
    QTest::newRow("address-table without file") << QStringList{"address-table"} << "--out"
                                                << "";
    // An option given to the wrong command is an error that names the option, not something
    // silently ignored.
    QTest::newRow("--out elsewhere") << QStringList{"net-start", "--out", "t.txt"} << "--out"
                                     << "";
    QTest::newRow("net-start --auto") << QStringList{"net-start", "--auto"} << ""
                                      << "";
    QTest::newRow("--auto elsewhere") << QStringList{"bridge-off", "--auto"} << "--auto"
                                      << "";
    QTest::newRow("restart --clear") << QStringList{"restart", "--clear"} << ""
                                     << "";
    // Keep and clear exclude each other; giving both is refused rather than letting the last one
    // win.
    QTest::newRow("restart, both") << QStringList{"restart", "--keep", "--clear"} << "--keep"
                                   << "";
    QTest::newRow("bridge-on SN") << QStringList{"bridge-on", "200000001"} << ""
                                  << "200000001";
    QTest::newRow("bridge-on without SN") << QStringList{"bridge-on"} << "SN"
                                          << "";
    QTest::newRow("leave, two SNs") << QStringList{"leave", "1", "2"} << "SN"
                                    << "";
    // The MAC text is one argument in spite of its spaces, and the parser must hand it on
    // unchanged. Turning it into digits happens later.
    QTest::newRow("search MAC text") << QStringList{"search", "0x 00 11 22 33 44 55 66 77"} << ""
                                     << "0x 00 11 22 33 44 55 66 77";
    // Bridge off takes no serial number, and the error quotes the surplus argument.
    QTest::newRow("bridge-off with an argument")
        << QStringList{"bridge-off", "200000001"} << "200000001"
        << "";
}

void TestNetworkRuns::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, target);
    // The program name comes first, as in the argument list a real start would give.
    const CommandLine line =
        ParseCommandLine(QStringList{"rf-daemon", "--headless", "--run"} + args);
    // An empty expected error means the line must be accepted, and just then is the target
    // compared. Otherwise the error has to contain the given part, so its full wording may change
    // freely.
    if (error.isEmpty()) {
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QCOMPARE(line.networkRun.target, target);
    } else {
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
    }
}

void TestNetworkRuns::addressTable() {
    SimProcess sim;
    QVERIFY(sim.start());
    const QString file = sim.dir.filePath(QStringLiteral("table.txt"));
    const DaemonRun r = runDaemon(sim, {"--run", "address-table", "--out", file});
    QCOMPARE(r.exitCode, 0);
    QFile table(file);
    QVERIFY2(table.open(QIODevice::ReadOnly), qPrintable(r.out + r.err));
    // The file may end with a line break; skipping empty parts keeps that from counting as one
    // more line.
    const QStringList lines = QString::fromUtf8(table.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    QVERIFY(lines.first().startsWith(QStringLiteral("Номер строки ")));
    for (int n = 1; n <= 6; ++n) {
        // Index 0 is the heading, so line n is record n. For n = 4 the columns 0, 3 and 4 hold 4,
        // 200000004 and 00124B0000000104. value() gives an empty string for a missing column, so a
        // short line fails the comparison instead of crashing.
        const QStringList fields = lines[n].split(u'\t');
        QCOMPARE(fields.value(0), QString::number(n));
        QCOMPARE(fields.value(3), QStringLiteral("20000000%1").arg(n));
        QCOMPARE(fields.value(4), QStringLiteral("00124B000000010%1").arg(n));
    }
    QVERIFY2(r.out.contains(QStringLiteral("INFO TABLE ANS :  Чтение таблицы")), qPrintable(r.out));
}

void TestNetworkRuns::confirmations_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("printed");
    // In these rows 0 means the operation was confirmed, 1 that it was refused or failed, and 2
    // that the arguments were not usable.
    QTest::newRow("net-start --auto")
        << QStringList{"--run", "net-start", "--auto"} << 0
        << "Net_Start_Confirm: Сеть сформирована, процедура формирования сети выполняется "
           "автоматически";
    QTest::newRow("restart --keep")
        << QStringList{"--run", "restart", "--keep"} << 0
        << "Перезагрузка координатора : координатор осуществляет процедуру перезагрузки и "
           "переходит в режим ожидания получения команды NET START";
    QTest::newRow("bridge-on")
        << QStringList{"--run", "bridge-on", "200000001"} << 0
        << "Индикатор включения/выключения режима моста : команда выполнена успешно, режим "
           "моста включен";
    // The number equals that of the simulated coordinator, so the operation itself refuses it. The
    // arguments are well formed, which is why the code is 1 and not 2.
    QTest::newRow("bridge-on, coordinator's own number")
        << QStringList{"--run", "bridge-on", "100000000"} << 1
        << " Совпадают серийные номера. Невозможно включить режим моста.";
    QTest::newRow("bridge-off") << QStringList{"--run", "bridge-off"} << 0
                                << "Индикатор включения/выключения режима моста : команда "
                                   "выполнена успешно, режим моста выключен";
    QTest::newRow("leave")
        << QStringList{"--run", "leave", "200000003"} << 0
        << "Исключение роутера из сети SN:200000003 Handle: 01 Result: Aсинхронный признак "
           "успешного выполнения";
    // Here the network's answer is negative: the result says that the router is not in the address
    // table, and the run must pass that on as a failure.
    QTest::newRow("leave, unknown router")
        << QStringList{"--run", "leave", "999999999"} << 1
        << "Result: Указанный роутер отсутствует в таблице адресов";
    QTest::newRow("search by MAC text")
        << QStringList{"--run", "search", "0x 00 12 4B 00 00 00 01 02"} << 0
        << "Результат поиска роутера в сети: Handle: 01 Result: Acинхронный признак успешного "
           "выполнения";
    // Six digits of the sixteen needed: the search is turned down as a bad argument, and the text
    // given is quoted back.
    QTest::newRow("search, short MAC")
        << QStringList{"--run", "search", "00124B"} << 2 << "«00124B» не MAC-адрес";
    // Sixteen bare digits are accepted as well as the spaced text, in lower case too; this is the
    // same address as in the search by MAC text.
    QTest::newRow("search by 16 digits")
        << QStringList{"--run", "search", "00124b0000000102"} << 0
        << "Результат поиска роутера в сети: Handle: 01";
    // There is no default between keeping and clearing the network state; the caller has to
    // choose.
    QTest::newRow("restart without --keep or --clear")
        << QStringList{"--run", "restart"} << 2 << "--keep";
}

void TestNetworkRuns::confirmations() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, printed);
    // A simulator of its own for each data row keeps one command, such as an exclusion, from
    // changing the network the next one sees.
    SimProcess sim;
    QVERIFY(sim.start());
    const DaemonRun r = runDaemon(sim, arguments);
    QCOMPARE(r.exitCode, code);
    // Both output streams are searched, since confirmations and errors need not go to the same
    // one.
    QVERIFY2((r.out + r.err).contains(printed), qPrintable(r.out + r.err));
}

// The start of the link forms the network once; the run's automatic start is reported by its
// own confirmation, not by the start-up's.
void TestNetworkRuns::netStartAfterTheStartUpsOwn() {
    SimProcess sim;
    QVERIFY(sim.start());
    const DaemonRun r = runDaemon(sim, {"--run", "net-start", "--auto"}, true, true);
    QCOMPARE(r.exitCode, 0);
    // The first occurrence of the automatic confirmation must come before the line that reports
    // the command as done. If the run took the start-up's confirmation for its own, the done line
    // would come too early. A missing done line gives -1, which also fails the comparison below.
    const qsizetype own = r.out.indexOf(
        QStringLiteral("Net_Start_Confirm: Сеть сформирована, процедура формирования сети "
                       "выполняется автоматически"));
    const qsizetype done = r.out.indexOf(QStringLiteral("Команда выполнена"));
    QVERIFY2(own >= 0 && done > own, qPrintable(r.out));
}

// The tests handle processes and files alone, so no graphical application is needed.
QTEST_GUILESS_MAIN(TestNetworkRuns)
#include "tst_networkruns.moc"
