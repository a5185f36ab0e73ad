/*
 * Clicks through the firmware window and checks what it shows and what state it leaves in the
 * station. Two tests start the simulator, point the station at its link, choose a file through the
 * scripted dialog, switch the modem to boot mode and send the image; the third leaves the station
 * without a partner. The send click returns once the update has ended, so conditions during the
 * update are sampled from progressChanged and the results are read after the click.
 */
#include "commands/ConfigOperations.h"
#include "firmware/gui/BootloaderUnit.h"
#include "shell/Station.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

// The window "Обновление ПО" driving a real update against the simulator; it saves screenshots
// during and after the update to /tmp.
class TestBootloaderWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void updateFromTheWindow();
    void closeDuringAnUpdate();
    void barIsEmptyWhenNothingRuns_data();
    void barIsEmptyWhenNothingRuns();
};

namespace {
// The station on a started serial link to the simulator, its waits shrunk.
bool startOnSim(Station& station, SimProcess& sim, const QString& dir) {
    if (!sim.startOnPty(dir, {QStringLiteral("--baud"), QStringLiteral("115200")})) return false;
    station.FormCreate(dir, dir, [&](Settings& s) {
        s.dBCComN = sim.link;
        s.cbNetStart = false;
        s.dBCTCP = freePort();
    });
    station.setTimeScale(0.1);
    station.AStart();
    return station.fields().b_start;
}

// Returns the path, or an empty string if the file cannot be opened or a write comes up short. The
// file is closed on return, so its whole content is there for the window to read.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}
} // namespace

void TestBootloaderWindow::updateFromTheWindow() {
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.startOnPty(dir.path(), {QStringLiteral("--baud"), QStringLiteral("115200")}));
    ScriptedPrompts prompts;
    prompts.window = true;
    Station station(prompts);
    station.FormCreate(dir.path(), dir.path(), [&](Settings& s) {
        s.dBCComN = sim.link;
        s.cbNetStart = false;
        s.dBCTCP = freePort();
    });
    station.setTimeScale(0.1);
    station.AStart();
    QVERIFY(station.fields().b_start);

    TFormBootloader form(station);
    form.show();
    QCOMPARE(form.size(), QSize(523, 245));
    const auto button = [&form](const char* name) {
        return form.findChild<QPushButton*>(QLatin1String(name));
    };
    auto* sendData = button("bBootloaderSendDataON");
    QVERIFY(sendData && !sendData->isEnabled()); // no file chosen yet

    prompts.openFile = dir.filePath(QStringLiteral("modem-firmware-v2.bin"));
    QFile file(prompts.openFile);
    // 4000 bytes at 20 bytes a block make 200 blocks, the total that the bar and the progress text
    // must end on.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4000, 'x')) == 4000);
    // Closed before the click, so that buffered bytes are on disk when the window uses the file.
    file.close();
    QTest::mouseClick(button("bAOpen"), Qt::LeftButton);
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("eBootloaderFile"))->text(),
             prompts.openFile);
    QVERIFY(sendData->isEnabled());

    QTest::mouseClick(button("bBootLoaderModeON"), Qt::LeftButton);
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("BootloaderProgressBar"));
    auto* text = form.findChild<QLabel*>(QStringLiteral("lBootloaderProgress"));
    bool disabledDuring = false;
    // Runs inside the update, while the send click below has not yet returned. Block 120 of 200 is
    // well within the run. If that count is never reported, disabledDuring stays false and the
    // test fails as well.
    connect(&form.procedure(), &BootloaderProcedure::progressChanged, this, [&] {
        if (form.procedure().progress().done != 120) return;
        disabledDuring = !sendData->isEnabled() && !button("bBootLoaderModeON")->isEnabled() &&
                         !button("bCommandReset")->isEnabled();
        form.grab().save(QStringLiteral("/tmp/bootloader-during.png"));
    });
    // Taken after the mode switch, so that replies logged before the update do not count towards
    // the hundred expected below.
    const qsizetype logBefore = station.log().lines().size();
    QTest::mouseClick(sendData, Qt::LeftButton);
    QVERIFY(disabledDuring);
    // The window's log shows the boot loader's replies too, as every other read of the port.
    QVERIFY(station.log().lines().mid(logBefore).filter(QStringLiteral(" from com:")).size() >=
            100);
    QVERIFY(sendData->isEnabled());
    QCOMPARE(bar->maximum(), 200);
    QCOMPARE(bar->value(), 200);
    QVERIFY2(text->text().startsWith(QStringLiteral("Блок 200 из 200 (100 %), ")),
             qPrintable(text->text()));
    const QString log =
        form.findChild<QPlainTextEdit*>(QStringLiteral("BootLoaderLog"))->toPlainText();
    QVERIFY(log.endsWith(QStringLiteral(" Процесс обновления ПО модема закончен.")));
    // The last request is RESET (03 25 25) with CC in front: the acknowledgement still owed for
    // the previous reply travels with it.
    QVERIFY(form.findChild<QPlainTextEdit*>(QStringLiteral("BootLoaderDebugLog"))
                ->toPlainText()
                .split(u'\n')
                .filter(QStringLiteral(" Запрос "))
                .last()
                .endsWith(QStringLiteral(" Запрос : CC 03 25 25")));
    form.grab().save(QStringLiteral("/tmp/bootloader-after.png"));

    form.close();
    // A finished update leaves BootloaderMode on; closing the window is what ends it here.
    QVERIFY(!station.global().BootloaderMode);
    station.AStop();
}

// Closed while the update runs: once it ends, the coordinator's bytes reach the decoder again.
void TestBootloaderWindow::closeDuringAnUpdate() {
    QTemporaryDir dir;
    SimProcess sim;
    ScriptedPrompts prompts;
    Station station(prompts);
    QVERIFY(startOnSim(station, sim, dir.path()));
    TFormBootloader form(station);
    form.show();
    prompts.openFile = writeFile(dir.filePath(QStringLiteral("fw.bin")), QByteArray(4000, 'x'));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("bAOpen")), Qt::LeftButton);
    // The window is closed from inside its own running update, at block 50 of 200. The form is a
    // local object, so closing only hides it, and the procedure it owns can run on to the end.
    connect(&form.procedure(), &BootloaderProcedure::progressChanged, &form, [&form] {
        if (form.procedure().progress().done == 50) form.close();
    });
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("bBootLoaderModeON")),
                      Qt::LeftButton);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("bBootloaderSendDataON")),
                      Qt::LeftButton);
    // The click has returned, so the update is over. The mode flags must be clear by now although
    // the close came in mid-run.
    QVERIFY(!form.isVisible());
    QVERIFY(!station.global().BootloaderMode);
    QVERIFY(!station.fields().BootloaderModeAnswered && !station.fields().BootloaderModeAccepted);
    // An ordinary configuration read shows that the link is back in normal use: it succeeds only
    // if the coordinator's reply is decoded as a frame and not taken as boot loader bytes.
    QVERIFY(ConfigOperations(station).ReadPanID());
    QCOMPARE(station.models().config.ePanID(), QStringLiteral("1B50"));
    station.AStop();
}

void TestBootloaderWindow::barIsEmptyWhenNothingRuns_data() {
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("fileSize"); // -1: no file chosen
    QTest::newRow("before an update") << false << -1;
    // No bytes means no blocks. QProgressBar draws a range of 0 to 0 as a moving busy indicator,
    // so the block count cannot simply become the bar's maximum; the range check in the test
    // guards this.
    QTest::newRow("empty file") << true << 0;
    QTest::newRow("no answer before DOWNLOAD") << true << 4000;
}

void TestBootloaderWindow::barIsEmptyWhenNothingRuns() {
    QFETCH(bool, run);
    QFETCH(int, fileSize);
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    QStringList messages;
    prompts.messages = &messages;
    Station station(prompts);
    station.global().ComLink = false; // nobody answers
    // Waits are cut to a hundredth, so the run that gets no answer gives up quickly.
    station.setTimeScale(0.01);
    TFormBootloader form(station);
    form.show();
    if (fileSize >= 0) {
        prompts.openFile =
            writeFile(dir.filePath(QStringLiteral("fw.bin")), QByteArray(fileSize, 'x'));
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("bAOpen")), Qt::LeftButton);
    }
    // Attached after the file is chosen, so it counts the busyChanged signals of the run alone.
    QSignalSpy busy(&form.procedure(), &BootloaderProcedure::busyChanged);
    if (run) form.procedure().BootloaderSendDataON();
    // The run began and ended; before an update nothing ran.
    QCOMPARE(busy.size(), run ? 2 : 0);
    // The order matters: true when the run begins, false when it ends. Without a run the spy is
    // empty and must not be indexed.
    if (run) QCOMPARE(busy[0][0].toBool() && !busy[1][0].toBool(), true);
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("BootloaderProgressBar"));
    QVERIFY(bar->maximum() > bar->minimum()); // no busy animation
    QCOMPARE(bar->value(), bar->minimum());
}

QTEST_MAIN(TestBootloaderWindow)
#include "tst_bootloaderwindow.moc"
