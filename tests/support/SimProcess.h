/*
 * Runs the simulator as a child process and returns from a start once its line is up, the process
 * has ended or 10 s have passed. Both ways of starting share one launcher and then wait with the
 * event loop running, one for the link on disk, the other for a message on standard error.
 */
#pragma once

#include "support/FreePort.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

// The simulator executable, verbose, on a pseudo-terminal in `dir` or dialling a TCP port.
class SimProcess {
public:
    ~SimProcess() {
        process.terminate();
        process.waitForFinished(5000);
    }

    bool startOnPty(const QString& dir, const QStringList& extra = {}) {
        link = dir + QStringLiteral("/ttySIM");
        start(QStringList{QStringLiteral("--pty"), link} + extra);
        // A process that dies also ends the wait, so a failed start need not take 10 s; the second
        // running() turns that case into false.
        return QTest::qWaitFor([&] { return QFileInfo(link).isSymLink() || !running(); }, 10000) &&
               running();
    }

    bool startOnTcp(quint16 port, const QStringList& extra = {}) {
        start(QStringList{QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(port),
                          QStringLiteral("--reconnect-ms"), QStringLiteral("50")} +
              extra);
        return QTest::qWaitFor([&] { return errors().contains("link up") || !running(); }, 10000) &&
               running();
    }

    // Everything the simulator wrote to standard error so far ("RX: ..." and "TX: ..." lines).
    const QByteArray& errors() {
        // Reading empties the process's own buffer, so the pieces are joined here; "link up" is
        // found even when it arrives in two reads.
        stderrText += process.readAllStandardError();
        return stderrText;
    }
    bool running() const { return process.state() == QProcess::Running; }

    QProcess process;
    QString link;
    QByteArray stderrText;

private:
    void start(const QStringList& arguments) {
        process.start(QStringLiteral(RF_SIM_PATH), QStringList{QStringLiteral("-v")} + arguments);
        process.waitForStarted(10000);
    }
};
