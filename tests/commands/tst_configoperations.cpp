/*
 * Runs the configuration operations against a simulated coordinator and judges them by three
 * things: the returned bool, the values left in the station's models, and the exact log lines.
 * Each test builds its own SimStation, so no state passes from one to the next. Faults such as
 * silence or refusal are set through a lambda given to the constructor, before start() is called.
 * The operations block until they have an answer or a timeout, so results are checked right after
 * the call.
 */
#include "SimStation.h"

#include "commands/Commands.h"
#include "commands/ConfigOperations.h"

#include <QTest>
#include <QTimer>

namespace {
// These two texts differ only in the trailing blank. Lines are compared whole, so a check that no
// timeout occurred has to count both.
const QString kTimeout = QStringLiteral("истек таймаут");
const QString kTimeoutBlank = QStringLiteral("истек таймаут ");
// This line closes a read-all even when some of its steps failed, so it proves that the run
// reached its end, not that it succeeded.
const QString kReadAllDone = QStringLiteral("Прочитать все : завершено.");
} // namespace

// The configuration operations against the simulated coordinator on a pseudo-terminal.
class TestConfigOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each private slot as one test, in the order of declaration.
    void readAllFillsTheTab();
    void writeAllThenReadAllReadsBack();
    void writesWithoutAChoiceSendNothing();
    void silentCoordinatorTimesOut();
    void refusalEndsTheWait();
    void popupRefusalEndsNoLaterWait();
    void withoutCoordinatorRow();
    void guardedPressDuringAWaitDoesNothing();
};

void TestConfigOperations::readAllFillsTheTab() {
    SimStation rig;
    QVERIFY(rig.start());
    ConfigOperations ops(rig.station);
    QVERIFY(ops.ReadAll());
    const LocalConfig& cfg = rig.station.models().config;
    QCOMPARE(cfg.eDevAlias(), QStringLiteral("0x 00 00 00 00 00 00 00 01"));
    QCOMPARE(ItemText(LocalConfig::kRates, cfg.cbRate_RS()), QStringLiteral("9600"));
    QCOMPARE(cfg.cbTout_RS(), 10);
    QCOMPARE(cfg.ePanID(), QStringLiteral("1B50"));
    // The mask has bit n set for channel n: 07FFF800 has bits 11 to 26 set, which is all sixteen
    // channels.
    QCOMPARE(cfg.eChList(), QStringLiteral("07FFF800"));
    QCOMPARE(ItemText(LocalConfig::kDevIND, cfg.rgDevIND()), QStringLiteral("Включено"));
    QCOMPARE(ItemText(LocalConfig::kRS485, cfg.rgRS485()), QStringLiteral("номальный режим"));
    QCOMPARE(rig.station.log().lines().last(), kReadAllDone);
    QCOMPARE(rig.countLines(kTimeout) + rig.countLines(kTimeoutBlank), 0);

    QVERIFY(ops.ReadAllParameters());
    const KeyValueList& values = rig.station.models().ValList;
    // The row constants are one higher than the index that value() takes, hence the - 1 in each of
    // these checks.
    QCOMPARE(values.value(kDeviceTypeRow - 1), QStringLiteral("Координатор"));
    QCOMPARE(values.value(kMacRow - 1), QStringLiteral("00124B0000000001"));
    QCOMPARE(values.value(kSerialRow - 1), QStringLiteral("100000000"));
    QCOMPARE(values.value(kChannelRow - 1), QStringLiteral("15 (2425)"));
    // The trailing blank belongs to the expected text.
    QCOMPARE(values.value(kBlockedListRow - 1), QStringLiteral("1234 "));
    QVERIFY(ops.ReadProcesses());
    QCOMPARE(rig.station.models().processes.value(QStringLiteral("dfsActive")),
             QStringLiteral("0"));
    // The log has not been cleared since the start, so this covers all three reads.
    QCOMPARE(rig.countLines(kTimeout), 0);
}

void TestConfigOperations::writeAllThenReadAllReadsBack() {
    SimStation rig;
    QVERIFY(rig.start());
    // Held by reference: the writes take their values from this model and ReadAll later fills the
    // same object, so cfg shows the result without being fetched again.
    LocalConfig& cfg = rig.station.models().config;
    cfg.setAlias(QStringLiteral("0x 11 22 33 44 55 66 77 88"));
    cfg.setRate(5);     // 19200
    cfg.setDataBits(1); // 9
    cfg.setParity(1);   // even
    cfg.setStopBits(1); // 2
    cfg.setTimeout(20);
    cfg.setPanID(QStringLiteral("ABCD"));
    cfg.setChannelMask(0x1800); // channels 11 and 12
    cfg.setDevIND(1);           // off
    cfg.setRS485(1);            // blocked
    ConfigOperations ops(rig.station);
    QVERIFY(ops.WriteAll());
    QCOMPARE(rig.station.log().lines().last(), QStringLiteral("Записать все : завершено."));
    QVERIFY(ops.Apply());

    // Forget locally what was written, then read it back from the modem.
    cfg.setAlias({});
    // The numbers set here differ from those written above. A setting that ReadAll skipped would
    // keep its zero and fail below.
    cfg.setRate(0);
    cfg.setDataBits(0);
    cfg.setParity(0);
    cfg.setStopBits(0);
    cfg.setTimeout(0);
    cfg.setPanID(QStringLiteral("0000"));
    cfg.resetChannels();
    cfg.setDevIND(0);
    cfg.setRS485(0);
    QVERIFY(ops.ReadAll());
    QCOMPARE(cfg.eDevAlias(), QStringLiteral("0x 11 22 33 44 55 66 77 88"));
    QCOMPARE(cfg.cbRate_RS(), 5);
    QCOMPARE(cfg.cbData_RS(), 1);
    QCOMPARE(cfg.cbParity_RS(), 1);
    QCOMPARE(cfg.cbStop_RS(), 1);
    QCOMPARE(cfg.cbTout_RS(), 20);
    QCOMPARE(cfg.ePanID(), QStringLiteral("ABCD"));
    // The mask comes back as eight hex digits, so 0x1800 is padded to 00001800.
    QCOMPARE(cfg.eChList(), QStringLiteral("00001800"));
    QCOMPARE(cfg.rgDevIND(), 1);
    QCOMPARE(cfg.rgRS485(), 1);
}

void TestConfigOperations::writesWithoutAChoiceSendNothing() {
    SimStation rig;
    QVERIFY(rig.start());
    ConfigOperations ops(rig.station);
    // A fresh station has no choice made for either setting. Both writes must stop before sending,
    // so the log holds just the two explanations and no request line.
    QVERIFY(!ops.WriteIndicators());
    QVERIFY(!ops.WriteRS485());
    QCOMPARE(rig.station.log().lines(),
             (QStringList{QStringLiteral("Невозможно записать режим генерации команд-индикаторов: "
                                         "не выбрано Включить или Выключить "),
                          QStringLiteral("Невозможно записать режим блокирования интерфейса "
                                         "RS-485: не выбрано Нормальный режим или режим с "
                                         "блокированием ")}));
    QVERIFY(!rig.station.fields().zzz);
    // An empty name is said so, and the wait follows.
    rig.station.setTimeScale(0.01);
    // Unlike the two writes above, WriteAlias does not return early on a missing value. It runs
    // into its timeout, which the small time scale keeps short.
    rig.station.models().config.setAlias({});
    rig.station.log().clear();
    QVERIFY(!ops.WriteAlias());
    QCOMPARE(rig.station.log().lines(),
             (QStringList{QStringLiteral("Не задано имя узла "), kTimeout}));
}

void TestConfigOperations::silentCoordinatorTimesOut() {
    SimStation rig([](sim::Scenario& s) { s.coordinator.faults.silent = true; });
    QVERIFY(rig.start());
    rig.station.setTimeScale(0.01);
    ConfigOperations ops(rig.station);
    QVERIFY(!ops.ReadAll());
    QStringList plain;
    // Request lines begin with the simulated clock's time. Dropping them leaves only the outcome
    // lines, whose order can then be compared exactly.
    for (const QString& line : rig.station.log().lines())
        if (!line.startsWith(QLatin1String("12:00"))) plain << line;
    // One timeout for each of the six settings, the last two with the trailing blank, and then the
    // closing line although ReadAll returned false. A timed-out step does not stop the ones after
    // it.
    QCOMPARE(plain, (QStringList{kTimeout, kTimeout, kTimeout, kTimeout, kTimeoutBlank,
                                 kTimeoutBlank, kReadAllDone}));
    // Here a timeout shows in two places: as the value of the row and as a line in the log.
    QVERIFY(!ops.ReadAllParameters());
    for (int row = 0; row < 13; ++row)
        QCOMPARE(rig.station.models().ValList.value(row), kTimeout);
    // Four lines come from ReadAll and thirteen from the parameter rows, 17 in all. The two lines
    // with the trailing blank are not counted.
    QCOMPARE(rig.countLines(kTimeout), 4 + 13);
    QVERIFY(!rig.station.fields().zzz);
}

void TestConfigOperations::refusalEndsTheWait() {
    // The coordinator refuses every request with "cannot be executed".
    SimStation rig([](sim::Scenario& s) { s.coordinator.faults.nakEvery = 1; });
    QVERIFY(rig.start());
    ConfigOperations ops(rig.station);
    QVERIFY(!ops.ReadPanID());
    const QStringList lines = rig.station.log().lines();
    // The refusal stands next to last and the timeout text still follows it. The size is tested
    // first so that the index cannot go below zero, and a failure prints the whole log.
    QVERIFY2(lines.size() >= 2 &&
                 lines[lines.size() - 2].contains(QStringLiteral("не может быть выполнена")),
             qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.last(), kTimeout);
    // The rejection flag must be down again when the operation returns.
    QVERIFY(!rig.station.fields().CommandRejected);
    QCOMPARE(rig.station.models().config.ePanID(), QStringLiteral("1B50")); // unchanged
}

// A command from a popup is not waited for; its refusal must not end the next operation's
// waits.
void TestConfigOperations::popupRefusalEndsNoLaterWait() {
    SimStation rig([](sim::Scenario& s) { s.coordinator.faults.nakFirst = 1; });
    QVERIFY(rig.start());
    // Sent through Commands directly, this returns without waiting for the reply. With nakFirst =
    // 1 it uses up the single refusal, so later requests are answered normally.
    QVERIFY(Commands(rig.station).DeviceIndControl_read());
    // The refusal arrives through the event loop, which this macro keeps running until the flag is
    // up. The flag is therefore already set when ReadAll begins.
    QTRY_VERIFY(rig.station.fields().CommandRejected);
    ConfigOperations ops(rig.station);
    QVERIFY(ops.ReadAll());
    QVERIFY(ops.ReadAllParameters());
    QCOMPARE(rig.countLines(kTimeout) + rig.countLines(kTimeoutBlank), 0);
    const KeyValueList& values = rig.station.models().ValList;
    // Every row must hold a real value; a wait cut short would leave its row empty or with the
    // timeout text. A failure names the row by its key.
    for (int row = 0; row < values.rowCount(); ++row)
        QVERIFY2(!values.value(row).isEmpty() && values.value(row) != kTimeout,
                 qPrintable(values.key(row)));
    QCOMPARE(values.value(kSerialRow - 1), QStringLiteral("100000000"));
}

void TestConfigOperations::withoutCoordinatorRow() {
    SimStation rig;
    // An empty device table means that no row describes a coordinator, although the simulated one
    // still answers.
    rig.station.table().setRows({});
    QVERIFY(rig.start());
    ConfigOperations ops(rig.station);
    // With a choice made, WriteRS485 gets past its check for a missing choice and stops at the
    // missing coordinator instead.
    rig.station.models().config.setRS485(0);
    QVERIFY(!ops.ReadRS485());
    QVERIFY(!ops.WriteRS485());
    // The single operations report the missing coordinator as a message and leave the log empty,
    // whereas read-all and write-all below put it in the log.
    QCOMPARE(rig.messages, (QStringList{QStringLiteral("Не задан координатор"),
                                        QStringLiteral("Не задан координатор")}));
    QVERIFY(rig.station.log().lines().isEmpty());
    // Read-all still reads the first five settings, then says why the sixth is not read.
    QVERIFY(!ops.ReadAll());
    const QStringList lines = rig.station.log().lines();
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{QStringLiteral("Невозмножно прочитать режми блокирования интерфейса "
                                         "RS-485: Не задан координатор"),
                          kReadAllDone}));
    QCOMPARE(rig.station.models().config.ePanID(), QStringLiteral("1B50"));
    QCOMPARE(rig.countLines(kTimeout) + rig.countLines(kTimeoutBlank), 0);
    rig.station.log().clear();
    QVERIFY(!ops.WriteAll());
    QVERIFY(rig.station.log().lines().contains(QStringLiteral("Не задан координатор")));
}

void TestConfigOperations::guardedPressDuringAWaitDoesNothing() {
    SimStation rig([](sim::Scenario& s) { s.coordinator.faults.silent = true; });
    QVERIFY(rig.start());
    rig.station.setTimeScale(0.02);
    ConfigOperations ops(rig.station);
    // Both start values would fail the checks below, so the test cannot pass if the timer never
    // fires.
    int linesDuringWait = -1;
    bool second = true;
    // The timer runs on real time and must fire while ReadAlias is still waiting. The scale of
    // 0.02 is therefore larger than the 0.01 used elsewhere, to let the wait outlast 5 ms.
    QTimer::singleShot(5, &rig.station, [&] {
        linesDuringWait = int(rig.station.log().lines().size());
        second = ops.ReadProcesses();
    });
    QVERIFY(!ops.ReadAlias());
    QVERIFY(!second);
    QCOMPARE(linesDuringWait, 1); // the alias request only
    // The request and its timeout: the second press added nothing, either during the wait or after
    // it.
    QCOMPARE(rig.station.log().lines().size(), 2);
    QCOMPARE(rig.station.log().lines().last(), kTimeout);
}

// No widgets are used here, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestConfigOperations)
#include "tst_configoperations.moc"
