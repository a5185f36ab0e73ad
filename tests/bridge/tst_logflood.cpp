#include "link/Frame.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An alias request: no device table needed; each alias its own modem, so none waits for another.
QByteArray request(int alias) {
    QByteArray bytes = QByteArray::fromHex("FC");
    for (int shift : {24, 16, 8, 0})
        bytes.append(char(alias >> shift));
    return bytes + QByteArray::fromHex("0300000002");
}

// The next whole frame from the coordinator's side of the link.
QByteArray nextFrame(QTcpSocket& link, QByteArray& buffer) {
    while (buffer.size() < 3 || buffer.size() < quint8(buffer[2]) + frame::kOverhead) {
        if (!link.waitForReadyRead(10000)) return {};
        buffer += link.readAll();
    }
    const qsizetype size = quint8(buffer[2]) + frame::kOverhead;
    const QByteArray frame = buffer.first(size);
    buffer.remove(0, size);
    return frame;
}

// The coordinator's answer to a data frame: router data with the request's own bytes.
QByteArray answerTo(const QByteArray& dataFrame) {
    const QByteArray body = dataFrame.sliced(3, quint8(dataFrame[2]));
    return BuildFrame(0xC2, body.first(1) + QByteArray(1, '\x11') + body.sliced(1)).Msg;
}

QStringList linesOf(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

const QRegularExpression
    kMissed(QStringLiteral("^ Вывод лога не успевает: пропущено строк - (\\d+)$"));
} // namespace

// The service with its standard output read by a reader that falls behind, as a stalled journal
// or pipe would: the bridge goes on, the lines it cannot print are counted where they are missing,
// and SIGTERM under load leaves every line logged before it in the output and the trace file.
class TestLogFlood : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slowReaderNeitherStallsNorHidesLosses();
};

void TestLogFlood::slowReaderNeitherStallsNorHidesLosses() {
    QTemporaryDir dir;
    {
        QSettings opt(dir.filePath(QStringLiteral("Main.opt")), QSettings::IniFormat);
        opt.setValue(QStringLiteral("LogQueueKB"), 64);
    }
    const QString fifo = dir.filePath(QStringLiteral("stdout"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened before the daemon so its open does not wait; read only later.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);

    const quint16 port = freePort();
    const quint16 port2 = freePort();
    const QString traces = dir.filePath(QStringLiteral("trace"));
    QProcess daemon;
    daemon.setStandardOutputFile(fifo);
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.path(), "--link", "tcp", "--tcp-port",
                  QString::number(port), "--tcp2-port", QString::number(port2), "--bind",
                  "127.0.0.1", "--no-net-start", "--modbus-port", "0", "--trace-dir", traces});
    QVERIFY(daemon.waitForStarted());
    QTcpSocket coordinator;
    QTRY_VERIFY_WITH_TIMEOUT((coordinator.abort(),
                              coordinator.connectToHost(QHostAddress::LocalHost, port2),
                              coordinator.waitForConnected(200)),
                             10000);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));

    // Far more lines than the pipe and the queue hold: every request is still answered.
    QByteArray fromDaemon;
    const int requests = 600;
    for (int i = 0; i < requests; ++i) {
        const QByteArray asked = request(1);
        client.write(asked);
        client.flush();
        const QByteArray frame = nextFrame(coordinator, fromDaemon);
        if (frame.isEmpty()) {
            char seen[65536];
            const ssize_t n = ::read(reader, seen, sizeof seen);
            QFAIL(qPrintable(QStringLiteral("request %1 stalled; the log so far:\n").arg(i) +
                             QString::fromUtf8(seen, qMax<ssize_t>(n, 0))));
        }
        coordinator.write(answerTo(frame));
        coordinator.flush();
        QByteArray answer;
        while (answer.size() < asked.size() && client.waitForReadyRead(10000))
            answer += client.readAll();
        QCOMPARE(answer, asked);
    }
    // Then a burst, the first of it sent on and unanswered, the rest waiting its turn, when the
    // signal comes.
    for (int i = 0; i < 50; ++i)
        client.write(request(100 + i));
    QVERIFY(client.waitForBytesWritten(5000));
    QVERIFY(!nextFrame(coordinator, fromDaemon).isEmpty());
    ::kill(pid_t(daemon.processId()), SIGTERM);

    // The reader catches up now; the daemon ends once everything is out.
    ::fcntl(reader, F_SETFL, 0);
    QByteArray out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(reader);
    QVERIFY(daemon.waitForFinished(10000));
    QCOMPARE(daemon.exitCode(), 0);

    const QStringList files = QDir(traces).entryList({QStringLiteral("*.log")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile traceFile(QDir(traces).filePath(files.first()));
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    const QStringList trace = linesOf(traceFile.readAll());
    const QStringList printed = linesOf(out);

    // The trace file kept up and has every line, the stop's included.
    QVERIFY(!trace.filter(kMissed).size());
    QVERIFY(trace.filter(QStringLiteral("to TCP2:")).size() > requests);
    QVERIFY(trace.filter(QStringLiteral("Сервер остановлен")).size() > 0);
    // Standard output has the same lines in the same order, each gap told with its size.
    int missed = 0;
    qsizetype at = 0;
    for (const QString& line : printed) {
        if (const auto gap = kMissed.match(line); gap.hasMatch()) {
            missed += gap.captured(1).toInt();
            at += gap.captured(1).toInt();
            continue;
        }
        QVERIFY(at < trace.size());
        QCOMPARE(line, trace[at]);
        ++at;
    }
    QVERIFY2(missed > 0, "the reader never fell behind: the test proves nothing");
    QCOMPARE(at, trace.size());
    QCOMPARE(printed.last(), trace.last());
}

QTEST_GUILESS_MAIN(TestLogFlood)
#include "tst_logflood.moc"
