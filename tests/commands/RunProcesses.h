#pragma once

#include "link/Frame.h"

#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The simulator and the program as their own processes, as a script runs them.
inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The simulator as its own process on a pseudo-terminal, answering at once.
struct SimProcess {
    QTemporaryDir dir;
    QProcess process;

    QString tty() const { return dir.filePath(QStringLiteral("ttySIM")); }

    bool start(const QStringList& extra = {}) {
        process.start(QStringLiteral(RF_SIM_PATH),
                      QStringList{"--pty", tty(), "--time-scale", "0"} + extra);
        return QTest::qWaitFor(
                   [&] {
                       return QFileInfo(tty()).isSymLink() ||
                              process.state() == QProcess::NotRunning;
                   },
                   10000) &&
               QFileInfo(tty()).isSymLink();
    }
    ~SimProcess() {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// What the simulator heard up to a probe the test then writes on its line. Whatever a run that
// has ended sent reached the line before the probe, so it is in here: no fixed wait decides.
inline QByteArray heardUpToProbe(SimProcess& sim) {
    const QByteArray probe("PROBE");
    const QByteArray probeLine = "RX:" + HexDump(probe).toLatin1();
    QSerialPort port(sim.tty());
    if (!port.open(QIODevice::ReadWrite)) return "the probe found no line";
    port.write(probe);
    port.waitForBytesWritten(3000);
    QByteArray heard;
    const bool probed = QTest::qWaitFor(
        [&] {
            heard += sim.process.readAllStandardError();
            return heard.contains(probeLine);
        },
        10000);
    return probed ? heard : "the probe was not heard: " + heard;
}

struct DaemonRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// With `netStartAtStart`, the link's start sends its network-forming command as by default.
inline DaemonRun runDaemon(const SimProcess& sim, const QStringList& args, bool withTable = true,
                           bool netStartAtStart = false) {
    QProcess daemon;
    QStringList all{"--headless",
                    "--settings-dir",
                    sim.dir.path(),
                    "--link",
                    "com",
                    "--com",
                    sim.tty(),
                    "--tcp-port",
                    QString::number(freePort())};
    if (!netStartAtStart) all << "--no-net-start";
    if (withTable) all << "--table" << QStringLiteral(RF_DEFAULT_TABLE);
    daemon.start(QStringLiteral(RF_DAEMON_PATH), all + args);
    DaemonRun run;
    if (!daemon.waitForFinished(60000)) {
        daemon.kill();
        daemon.waitForFinished();
    }
    run.exitCode = daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
    run.out = QString::fromUtf8(daemon.readAllStandardOutput());
    run.err = QString::fromUtf8(daemon.readAllStandardError());
    return run;
}
