/*
 * Starts the built simulator at RF_SIM_PATH as a child process and judges it from outside, by its
 * exit code, output streams and the device link it makes. One test reads the help text. The other
 * waits for the link, talks to it as a serial program would, then ends the process and reads its
 * log. The log is read last because it is complete only once the process has ended.
 */
#include "Triggers.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// The executable as a user starts it: its help, and a verbose run on a pseudo-terminal.
class TestSimExecutable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpNamesEveryOption();
    void verboseRunOnPty();
};

void TestSimExecutable::helpNamesEveryOption() {
    QProcess sim;
    sim.start(QStringLiteral(RF_SIM_PATH), {QStringLiteral("--help")});
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(sim.readAllStandardOutput());
    // The list mixes option names with the words that --fault takes. The first one missing from
    // the help ends the test, and its name is the failure message.
    for (const char* option : {"--scenario",     "--pty",
                               "--connect",      "--reconnect-ms",
                               "--verbose",      "--seed",
                               "--fault",        "--fragment-size",
                               "--table-rows",   "--func-status-pattern",
                               "--boot-pattern", "--meter-forward",
                               "--firmware-out", "--baud",
                               "--time-scale",   "silent",
                               "late=MS",        "corrupt-check",
                               "break-end",      "split",
                               "nak=N",          "boot-status=HEX",
                               "boot-mute-at=N", "boot-nak-at=N",
                               "boot-fail-at=N"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
}

void TestSimExecutable::verboseRunOnPty() {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttySIM"));
    QProcess sim;
    sim.start(QStringLiteral(RF_SIM_PATH),
              {QStringLiteral("--pty"), link, QStringLiteral("--verbose"),
               QStringLiteral("--scenario"), QLatin1String(sim::triggers::kScenario)});
    // Also stops waiting when the process dies, so a failed start shows its error output at once
    // and not after ten seconds.
    QVERIFY(QTest::qWaitFor(
        [&] { return QFileInfo(link).isSymLink() || sim.state() == QProcess::NotRunning; }, 10000));
    QVERIFY2(QFileInfo(link).isSymLink(), sim.readAllStandardError().constData());
    const int fd = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    tcgetattr(fd, &t);
    // Without raw mode the terminal would hold input until a newline: the 0A in the answer would
    // end a line and the last 3E would stay unread.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const QByteArray request = QByteArray::fromHex("3C0300033E");
    const QByteArray answer = QByteArray::fromHex("3C43021B500A3E");
    QCOMPARE(::write(fd, request.constData(), size_t(request.size())), request.size());
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            char buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, n);
            return got.size() >= answer.size();
        },
        10000));
    ::close(fd);
    QCOMPARE(got, answer);
    sim.terminate(); // SIGTERM: the simulator removes its link on the way out
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to notice a
    // link left behind.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    const QString log = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(log.contains(QStringLiteral("RX: 3C 03 00 03 3E")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("TX: 3C 43 02 1B 50 0A 3E")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("0x03 PAN ID")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestSimExecutable)
#include "tst_simexecutable.moc"
