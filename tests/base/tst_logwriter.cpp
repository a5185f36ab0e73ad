#include "base/EventLog.h"
#include "base/LogWriter.h"

#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
// A pipe of one page, so that a reader that does not read holds the writer up at once.
struct SmallPipe {
    int fds[2] = {-1, -1};
    SmallPipe() {
        if (::pipe2(fds, O_CLOEXEC) == 0) ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    }
    ~SmallPipe() {
        closeWriteEnd();
        if (fds[0] >= 0) ::close(fds[0]);
    }
    void closeWriteEnd() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int in() const { return fds[1]; }
};

// Everything the pipe gives until its writing end closes, read on a thread of its own.
class Drain {
public:
    explicit Drain(int fd)
        : thread_([this, fd] {
              char buffer[4096];
              for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                  bytes_.append(buffer, n);
          }) {}
    QStringList lines() {
        thread_.join();
        QStringList lines = QString::fromUtf8(bytes_).split(u'\n');
        if (lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

private:
    QByteArray bytes_;
    std::thread thread_;
};

const QRegularExpression
    kMissed(QStringLiteral("^ Вывод лога не успевает: пропущено строк - (\\d+)$"));
} // namespace

class TestLogWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesLeaveInOrder();
    void slowReaderLosesLinesAndIsTold();
    void readerThatNeverReadsDoesNotHoldTheStop();
    void lineLongerThanTheLimitGoesAlone();
    void releasedOutputClosesOnceWritten();
    void logPrintsWhatItKeeps();
};

void TestLogWriter::linesLeaveInOrder() {
    SmallPipe pipe;
    Drain drain(pipe.fds[0]);
    QStringList sent;
    {
        LogWriter writer;
        for (int i = 0; i < 5000; ++i) {
            sent.append(QStringLiteral("строка %1").arg(i));
            QVERIFY(writer.add(pipe.in(), sent.last()));
        }
        QVERIFY(writer.flush());
        QCOMPARE(writer.dropped(), quint64(0));
    }
    pipe.closeWriteEnd();
    QCOMPARE(drain.lines(), sent);
}

void TestLogWriter::slowReaderLosesLinesAndIsTold() {
    SmallPipe pipe;
    LogWriter writer(16 * 1024);
    // Nobody reads the pipe yet: adding never waits for it, the lines beyond the limit go.
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        const QString line = QStringLiteral("line %1 of the flood").arg(i);
        writer.add(pipe.in(), line);
    }
    QVERIFY(writer.dropped() > 0);
    Drain drain(pipe.fds[0]);
    QVERIFY(writer.flush());
    QVERIFY(writer.add(pipe.in(), QStringLiteral("after")));
    QVERIFY(writer.flush());
    pipe.closeWriteEnd();

    // What arrived is in order, and each gap is told with its size where it is.
    const QStringList lines = drain.lines();
    QCOMPARE(lines.last(), QStringLiteral("after"));
    int next = 0;
    quint64 told = 0;
    for (const QString& line : lines.first(lines.size() - 1)) {
        if (const auto missed = kMissed.match(line); missed.hasMatch()) {
            told += missed.captured(1).toULongLong();
            next += missed.captured(1).toInt();
            continue;
        }
        QCOMPARE(line, QStringLiteral("line %1 of the flood").arg(next));
        ++next;
    }
    // The lines dropped after the last one that fitted are told before "after".
    QCOMPARE(next, count);
    QCOMPARE(told, writer.dropped());
}

void TestLogWriter::readerThatNeverReadsDoesNotHoldTheStop() {
    std::signal(SIGPIPE, SIG_IGN);
    SmallPipe pipe;
    LogWriter writer;
    for (int i = 0; i < 1000; ++i)
        writer.add(pipe.in(), QStringLiteral("a line nobody reads, number %1").arg(i));
    QVERIFY(!writer.flush(100));
    // Once the reader goes away the lines have nowhere to go and the writer is done.
    ::close(pipe.fds[0]);
    pipe.fds[0] = -1;
    QVERIFY(writer.flush());
}

// A trace file whose disk stalls: its flush times out, so its descriptor stays open (a new file
// must not get its number under the lines still on their way) until the writer has written them.
void TestLogWriter::releasedOutputClosesOnceWritten() {
    SmallPipe pipe;
    LogWriter writer;
    for (int i = 0; i < 200; ++i)
        writer.add(pipe.in(), QStringLiteral("line %1 of a file being closed").arg(i));
    QVERIFY(!writer.flush(100, pipe.in()));
    const int fd = pipe.in();
    pipe.fds[1] = -1; // the writer's now
    writer.release(fd);
    QTest::qWait(100);
    QVERIFY(::fcntl(fd, F_GETFD) != -1);
    Drain drain(pipe.fds[0]);
    const QStringList lines = drain.lines(); // ends when the writer has closed the pipe
    QCOMPARE(lines.size(), 200);
    QCOMPARE(lines.last(), QStringLiteral("line 199 of a file being closed"));
}

void TestLogWriter::lineLongerThanTheLimitGoesAlone() {
    SmallPipe pipe;
    Drain drain(pipe.fds[0]);
    {
        LogWriter writer(64);
        const QString dump = QStringLiteral("0A ").repeated(100);
        QVERIFY(writer.add(pipe.in(), dump));
        QVERIFY(writer.flush());
        QCOMPARE(writer.dropped(), quint64(0));
    }
    pipe.closeWriteEnd();
    QCOMPARE(drain.lines(), QStringList{QStringLiteral("0A ").repeated(100)});
}

void TestLogWriter::logPrintsWhatItKeeps() {
    SmallPipe pipe;
    Drain drain(pipe.fds[0]);
    QStringList kept;
    {
        EventLog log;
        log.setClock([] { return QTime(9, 3, 7, 500); });
        log.printTo(pipe.in());
        log.LogPrint(QStringLiteral(" Открыт ком-порт COM7"));
        log.LogPlainWith([](QString& line) { line += u"to TCP:"; });
        log.LogPrintWith([](QString& line) { line += u" from com:3C "; });
        kept = log.lines();
        QVERIFY(log.flushOutputs());
    }
    pipe.closeWriteEnd();
    QCOMPARE(kept, (QStringList{"09:03:07:500  Открыт ком-порт COM7",
                                "to TCP:", "09:03:07:500  from com:3C "}));
    QCOMPARE(drain.lines(), kept);
}

QTEST_GUILESS_MAIN(TestLogWriter)
#include "tst_logwriter.moc"
