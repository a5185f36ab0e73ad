#include "support/SimProcess.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QByteArray imageOf(int size) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(255 - i);
    return bytes;
}
} // namespace

// rf-daemon --headless --run flash, end to end against the simulator's boot loader.
class TestFlashRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void flashesThroughTheBootLoader();
    void noBootLoaderAnswers();
    void stoppedBySignal();

private:
    int runDaemon(const QStringList& extra);

    std::unique_ptr<QTemporaryDir> dir_;
    QString settingsDir_;
    std::unique_ptr<SimProcess> sim_;
    QString out_;
    QString err_;
};

void TestFlashRun::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    settingsDir_ = dir_->path();
    sim_ = std::make_unique<SimProcess>();
}

void TestFlashRun::cleanup() {
    sim_.reset();
    dir_.reset();
}

int TestFlashRun::runDaemon(const QStringList& extra) {
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 QStringList{"--headless", "--settings-dir", settingsDir_, "--link", "com", "--com",
                             sim_->link, "--no-net-start", "--tcp-port",
                             QString::number(freePort()), "--run", "flash"} +
                     extra);
    if (!daemon.waitForStarted(10000)) return -1;
    (void)QTest::qWaitFor([&] { return daemon.state() == QProcess::NotRunning; }, 60000);
    out_ = QString::fromUtf8(daemon.readAllStandardOutput());
    err_ = QString::fromUtf8(daemon.readAllStandardError());
    return daemon.state() == QProcess::NotRunning ? daemon.exitCode() : -1;
}

void TestFlashRun::flashesThroughTheBootLoader() {
    const QString written = dir_->filePath(QStringLiteral("written.bin"));
    QVERIFY(sim_->startOnPty(dir_->path(), {QStringLiteral("--firmware-out"), written}));
    const QString firmware = dir_->filePath(QStringLiteral("firmware.bin"));
    const QByteArray image = imageOf(1000);
    QFile file(firmware);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
    file.close();
    // A settings folder that is not there yet is made for the trace.
    settingsDir_ = dir_->filePath(QStringLiteral("new/settings"));

    QCOMPARE(runDaemon({"--firmware", firmware, "--enter-bootloader"}), 0);
    QVERIFY2(out_.contains(QStringLiteral(" Подтверждение перехода в режим обновления ПО")),
             qPrintable(out_));
    QVERIFY(out_.contains(QStringLiteral(" Начало обновления ПО")));
    QVERIFY(out_.contains(QStringLiteral("Блок 50 из 50 (100 %)")));
    QVERIFY(out_.contains(QStringLiteral(" Процесс обновления ПО модема закончен.")));
    // The packets stay in the trace; the output has the log and the progress, and names no
    // window button. No port for clients is open meanwhile.
    QVERIFY2(!out_.section(QStringLiteral(" Начало обновления ПО"), 1).contains(u"from com:"),
             qPrintable(out_));
    QVERIFY(out_.contains(QStringLiteral("повторите --run flash без --enter-bootloader")));
    QVERIFY(!out_.contains(QStringLiteral("нажав кнопку")));
    QVERIFY(!out_.contains(QStringLiteral("Сервер запущен")));
    QFile result(written);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), image);
    QFile trace(settingsDir_ + QStringLiteral("/BootloaderLog.txt"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(trace.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList requests = lines.filter(QStringLiteral(" Запрос "));
    QVERIFY(requests.first().endsWith(QStringLiteral(" Запрос : 03 20 20")));
    QVERIFY(requests.at(1).endsWith(QStringLiteral(" Запрос : 0B 1C 21 00 00 10 00 00 00 03 E8")));
    QCOMPARE(requests.filter(QStringLiteral(" Запрос COMMAND_SEND_DATA : CC 17 ")).size(), 50);
    QVERIFY(requests.last().endsWith(QStringLiteral(" Запрос : CC 03 25 25")));
    // Every reply is in the trace too, the modem's last ACK closing it.
    QVERIFY(lines.filter(QStringLiteral(" Ответ : ")).size() >= 50);
    QVERIFY(lines.last().contains(QStringLiteral(" Ответ : ")));
}

// A file that holds nothing for a modem not in its boot loader: the PINGs go unanswered and
// the run fails with the time-out. Refusals before the link are the run table's.
void TestFlashRun::noBootLoaderAnswers() {
    QVERIFY(sim_->startOnPty(dir_->path()));
    const QString empty = dir_->filePath(QStringLiteral("empty.bin"));
    QFile(empty).open(QIODevice::WriteOnly);
    QCOMPARE(runDaemon({"--firmware", empty}), 1);
    QVERIFY2((out_ + err_).contains(QStringLiteral(" Истек таймаут ")), qPrintable(out_ + err_));
}

// SIGTERM during the update: the run says it was stopped, not a block error, and fails.
void TestFlashRun::stoppedBySignal() {
    QVERIFY(sim_->startOnPty(dir_->path()));
    const QString firmware = dir_->filePath(QStringLiteral("firmware.bin"));
    QFile file(firmware);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(imageOf(200 * 1024)) > 0);
    file.close();
    QProcess daemon;
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 QStringList{"--headless", "--settings-dir", settingsDir_, "--com", sim_->link,
                             "--run", "flash", "--firmware", firmware, "--enter-bootloader"});
    QString out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            out += QString::fromUtf8(daemon.readAllStandardOutput());
            return out.contains(QStringLiteral(" Начало обновления ПО")) ||
                   daemon.state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY2(daemon.state() == QProcess::Running, qPrintable(out));
    daemon.terminate();
    QVERIFY(daemon.waitForFinished(20000));
    out += QString::fromUtf8(daemon.readAllStandardOutput());
    QCOMPARE(daemon.exitCode(), 1);
    QVERIFY2(out.contains(QStringLiteral(" Обновление ПО остановлено")), qPrintable(out));
    QVERIFY(!out.contains(QStringLiteral("Error03")));
}

QTEST_GUILESS_MAIN(TestFlashRun)
#include "tst_flashrun.moc"
