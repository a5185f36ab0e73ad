/*
 * Checks the configuration runs at two levels. The options test calls the command-line parser
 * directly with a table of accepted and refused arguments. The other tests start a simulator
 * process, run the program against it, and judge the run by its exit code and printed text. The
 * codes seen here are 0 for a finished run, 1 for a coordinator that does not answer and 2 for a
 * request refused before its command is sent.
 */
#include "RunProcesses.h"

#include "shell/CommandLine.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// `--run read-config` and `--run write-config`: the options, and the program against the
// simulator as its own process.
class TestRunConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void readConfigReadsEverything();
    void writeConfigThenReadBack();
    void silentCoordinatorFails();
    void badValueSendsNothing();
};

void TestRunConfig::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a part of the error, or empty when accepted
    // A valid start for a write; most rows add the one option under test, so an error can come
    // only from that option.
    const QStringList run{"--headless", "--run", "write-config"};
    QTest::newRow("read-config") << QStringList{"--headless", "--run", "read-config"} << "";
    QTest::newRow("unknown run") << QStringList{"--headless", "--run", "flash-all"}
                                 << "Неизвестная операция для --run: flash-all";
    QTest::newRow("run needs headless") << QStringList{"--run", "read-config"} << "--headless";
    // The bare prefix is refused, because a write needs at least one setting.
    QTest::newRow("nothing to write") << run << "не задано ни одной настройки";
    QTest::newRow("option without write-config")
        << QStringList{"--headless", "--run", "read-config", "--pan", "1B50"}
        << "только с --run write-config";
    // The only row whose parsed values are checked too: options() finds it by this name, so rename
    // both together. The PAN is in lower case on purpose, to show that it comes out as 1B50.
    QTest::newRow("every group") << run + QStringList{"--alias",      "0x 00 11 22 33 44 55 66 77",
                                                      "--pan",        "1b50",
                                                      "--channels",   "07FFF800",
                                                      "--rs",         "115200,9,odd,2,255",
                                                      "--indicators", "off",
                                                      "--rs485",      "blocked",
                                                      "--apply"}
                                 << "";
    QTest::newRow("alias short") << run + QStringList{"--alias", "0x 00 11"} << "--alias";
    QTest::newRow("pan letters") << run + QStringList{"--pan", "1G50"} << "--pan: «1G50»";
    QTest::newRow("pan long") << run + QStringList{"--pan", "1B500"} << "--pan";
    QTest::newRow("channels short") << run + QStringList{"--channels", "7FFF800"} << "--channels";
    // Bit n of the mask stands for channel n. 07FFF800 sets bits 11 to 26 and is accepted above;
    // 07FFFC00 also sets bit 10, which is outside the range.
    QTest::newRow("channel 10") << run + QStringList{"--channels", "07FFFC00"} << "11-26";
    QTest::newRow("rate 57600") << run + QStringList{"--rs", "57600,8,none,1,10"} << "--rs";
    QTest::newRow("rs four parts") << run + QStringList{"--rs", "9600,8,none,1"} << "--rs";
    // One above 255, the largest value accepted in the row with every group.
    QTest::newRow("tout 256") << run + QStringList{"--rs", "9600,8,none,1,256"} << "--rs";
    QTest::newRow("indicators yes") << run + QStringList{"--indicators", "yes"} << "--indicators";
    QTest::newRow("rs485 open") << run + QStringList{"--rs485", "open"} << "--rs485";
}

void TestRunConfig::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const CommandLine line = ParseCommandLine(QStringList{"rf-daemon"} + args);
    // An accepted row needs its own branch: every string contains the empty string, so contains()
    // would pass even when the parser had reported an error.
    if (error.isEmpty()) {
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
    } else {
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
    }
    // The settings are dereferenced only for this row, which gives all of them; in other rows some
    // are unset.
    if (QTest::currentDataTag() == QLatin1String("every group")) {
        const ConfigWriteOptions& w = line.configWrite;
        QCOMPARE(*w.alias, QStringLiteral("0x 00 11 22 33 44 55 66 77"));
        // The PAN is kept as text, while the channel list becomes a number.
        QCOMPARE(*w.pan, QStringLiteral("1B50"));
        QCOMPARE(*w.channels, quint32(0x07FFF800));
        QCOMPARE(w.rs->rate, QStringLiteral("115200"));
        QCOMPARE(w.rs->tout, 255);
        QCOMPARE(*w.indicatorsOn, false);
        QCOMPARE(*w.rs485Normal, false);
        QVERIFY(w.apply);
    }
}

void TestRunConfig::readConfigReadsEverything() {
    SimProcess sim;
    QVERIFY(sim.start());
    const DaemonRun run = runDaemon(sim, {"--run", "read-config"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(
        QStringLiteral("Текущее значение имени модема: 0x 00 00 00 00 00 00 00 01")));
    QVERIFY(run.out.contains(QStringLiteral("Включен нормальный режим работы SN = 100000000")));
    QVERIFY(run.out.contains(QStringLiteral("\nПрочитать все : завершено.\n")));
    QVERIFY(run.out.contains(QStringLiteral("SN : 100000000")));
    QVERIFY(run.out.contains(QStringLiteral("Нет активных процессов")));
    // Exit code 0 alone would not show that every answer came; the output must also be free of
    // timeouts.
    QVERIFY(!run.out.contains(QStringLiteral("истек таймаут")));
    // Closing the port is the last thing printed, so the run released the line after all its work.
    // The check breaks if anything is printed later.
    QVERIFY(run.out.trimmed().endsWith(QStringLiteral(" Закрыт ком-порт ") + sim.tty()));
}

// All three runs share one simulator, which keeps the written settings between them. The values
// are read back by a second process, so they cannot come from the memory of the one that wrote
// them.
void TestRunConfig::writeConfigThenReadBack() {
    SimProcess sim;
    QVERIFY(sim.start());
    // Each value differs from the one the simulator starts with where the read test shows it, such
    // as the alias and the RS-485 mode. The mask 00001800 sets bits 11 and 12, that is channels 11
    // and 12.
    const DaemonRun write =
        runDaemon(sim, {"--run", "write-config", "--alias", "0x 11 22 33 44 55 66 77 88", "--pan",
                        "ABCD", "--channels", "00001800", "--rs", "19200,9,even,2,20",
                        "--indicators", "off", "--rs485", "blocked", "--apply"});
    QVERIFY2(write.exitCode == 0, qPrintable(write.out + write.err));
    QVERIFY(write.out.contains(QStringLiteral("Изменение имени модема успешно")));
    QVERIFY(write.out.contains(QStringLiteral("Настройки применены")));
    const DaemonRun read = runDaemon(sim, {"--run", "read-config"});
    QVERIFY2(read.exitCode == 0, qPrintable(read.out + read.err));
    // The expected texts are UTF-8 literals, hence fromUtf8; the raw literal also serves as the
    // failure message, naming the text that was not found.
    for (const char* text :
         {"Текущее значение имени модема: 0x 11 22 33 44 55 66 77 88",
          "Rate = 19200 Data = 9 Parity = even Stop = 2 Tout = 20", "PAN ID = ABCD",
          "CHANNEL LIST = 00001800", "Генерация команд-индикаторов выключена",
          "Включен режим с блокированием RS-485 SN = 100000000"})
        QVERIFY2(read.out.contains(QString::fromUtf8(text)), text);
    // Only the groups given are written.
    const DaemonRun pan = runDaemon(sim, {"--run", "write-config", "--pan", "1B50"});
    QCOMPARE(pan.exitCode, 0);
    // The PAN stands in the frame as 1B 50, high byte first, and 4A equals the XOR of the bytes
    // 03, 02, 1B and 50. Another PAN therefore needs another value there as well.
    QVERIFY(pan.out.contains(QStringLiteral("Запись идентификатора сети 3C 03 02 1B 50 4A 3E")));
    QVERIFY(!pan.out.contains(QStringLiteral("Запись имени модема")));
    QVERIFY(!pan.out.contains(QStringLiteral("Безусловное применение")));
}

void TestRunConfig::silentCoordinatorFails() {
    SimProcess sim;
    QVERIFY(sim.start({"--fault", "coordinator:silent"}));
    // The arguments are valid, so the run gets as far as sending and fails with 1, not 2. The line
    // breaks around the expected text make sure the timeout has a line of its own.
    const DaemonRun run = runDaemon(sim, {"--run", "write-config", "--pan", "1B50"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("\nистек таймаут\n")), qPrintable(run.out));
}

void TestRunConfig::badValueSendsNothing() {
    SimProcess sim;
    QVERIFY(sim.start());
    const DaemonRun bad = runDaemon(sim, {"--run", "write-config", "--pan", "XYZ1"});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY(bad.err.contains(QStringLiteral("--pan")));
    QVERIFY(bad.out.isEmpty()); // the link never started
    // The RS-485 mode needs the coordinator's row: refused before anything is sent.
    const DaemonRun noTable = runDaemon(sim, {"--run", "write-config", "--rs485", "normal"}, false);
    QCOMPARE(noTable.exitCode, 2);
    QVERIFY(noTable.err.contains(QStringLiteral("Не задан координатор")));
    QVERIFY(!noTable.out.contains(QStringLiteral("3C 1D")));
}

QTEST_GUILESS_MAIN(TestRunConfig)
#include "tst_runconfig.moc"
