#include "SimProcess.h"
#include "firmware/gui/BootloaderUnit.h"
#include "shell/Station.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

// The window "Обновление ПО" driving a real update against the simulator; it saves screenshots
// during and after the update to /tmp.
class TestBootloaderWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void updateFromTheWindow();
};

void TestBootloaderWindow::updateFromTheWindow() {
    QTemporaryDir dir;
    SimProcess sim;
    QVERIFY(sim.startOnPty(dir.path(), {QStringLiteral("--baud"), QStringLiteral("115200")}));
    ScriptedPrompts prompts;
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
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4000, 'x')) == 4000);
    file.close();
    QTest::mouseClick(button("bAOpen"), Qt::LeftButton);
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("eBootloaderFile"))->text(),
             prompts.openFile);
    QVERIFY(sendData->isEnabled());

    QTest::mouseClick(button("bBootLoaderModeON"), Qt::LeftButton);
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("BootloaderProgressBar"));
    auto* text = form.findChild<QLabel*>(QStringLiteral("lBootloaderProgress"));
    bool disabledDuring = false;
    connect(&form.procedure(), &BootloaderProcedure::progressChanged, this, [&] {
        if (form.procedure().progress().done != 120) return;
        disabledDuring = !sendData->isEnabled() && !button("bBootLoaderModeON")->isEnabled() &&
                         !button("bCommandReset")->isEnabled();
        form.grab().save(QStringLiteral("/tmp/bootloader-during.png"));
    });
    QTest::mouseClick(sendData, Qt::LeftButton);
    QVERIFY(disabledDuring);
    QVERIFY(sendData->isEnabled());
    QCOMPARE(bar->maximum(), 200);
    QCOMPARE(bar->value(), 200);
    QVERIFY2(text->text().startsWith(QStringLiteral("Блок 200 из 200 (100 %), ")),
             qPrintable(text->text()));
    const QString log =
        form.findChild<QPlainTextEdit*>(QStringLiteral("BootLoaderLog"))->toPlainText();
    QVERIFY(log.endsWith(QStringLiteral(" Процесс обновления ПО модема закончен.")));
    QVERIFY(form.findChild<QPlainTextEdit*>(QStringLiteral("BootLoaderDebugLog"))
                ->toPlainText()
                .split(u'\n')
                .filter(QStringLiteral(" Запрос "))
                .last()
                .endsWith(QStringLiteral(" Запрос : CC 03 25 25")));
    form.grab().save(QStringLiteral("/tmp/bootloader-after.png"));

    form.close();
    QVERIFY(!station.global().BootloaderMode);
    station.AStop();
}

QTEST_MAIN(TestBootloaderWindow)
#include "tst_bootloaderwindow.moc"
