#include "base/EventLog.h"
#include "base/TraceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestTraceFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneFileADayOldOnesPruned();
    void sizeLimitDropsOldestFirst();
    void floodOfOneDayGoesOnInParts();
    void unwritableFolderIsReported();
};

namespace {
QStringList traceNames(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("rf-daemon-*.log")}, QDir::Files, QDir::Name);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestTraceFiles::oneFileADayOldOnesPruned() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("trace"));
    QDateTime now(QDate(2026, 3, 1), QTime(23, 59, 59));
    EventLog log;
    TraceFiles traces(folder, 2, qint64(1) << 30);
    traces.setClock([&now] { return now; });
    traces.follow(log);
    log.LogPlain(QStringLiteral("first"));
    now = now.addSecs(1); // midnight: a new file
    log.LogPlain(QStringLiteral("second"));
    log.LogPlain(QStringLiteral("third"));
    QCOMPARE(traceNames(folder),
             (QStringList{"rf-daemon-2026-03-01.log", "rf-daemon-2026-03-02.log"}));
    QTRY_COMPARE(contentOf(folder + "/rf-daemon-2026-03-02.log"), QByteArray("second\nthird\n"));
    now = now.addDays(2); // 03-04: the file of 03-01 is three days old
    log.LogPlain(QStringLiteral("later"));
    QCOMPARE(traceNames(folder),
             (QStringList{"rf-daemon-2026-03-02.log", "rf-daemon-2026-03-04.log"}));
}

void TestTraceFiles::sizeLimitDropsOldestFirst() {
    QTemporaryDir dir;
    QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    EventLog log;
    TraceFiles traces(dir.path(), 365, 25);
    traces.setClock([&now] { return now; });
    traces.follow(log);
    for (int day = 0; day < 4; ++day) {
        log.LogPlain(QStringLiteral("ten bytes")); // 10 bytes a day with its newline
        now = now.addDays(1);
    }
    log.LogPlain(QStringLiteral("today"));
    // 40 bytes of earlier days: the oldest go until 25 bytes or less are left.
    QCOMPARE(traceNames(dir.path()),
             (QStringList{"rf-daemon-2026-03-03.log", "rf-daemon-2026-03-04.log",
                          "rf-daemon-2026-03-05.log"}));
}

// 10 MB in one day against 4 MB in all: parts of 1 MB, the oldest of them pruned as each part
// opens, so the part being written comes on top of the 4 MB at most.
void TestTraceFiles::floodOfOneDayGoesOnInParts() {
    QTemporaryDir dir;
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    const QString line(99999, u'x'); // 100,000 bytes with its newline
    const auto total = [&dir] {
        qint64 bytes = 0;
        for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files))
            bytes += info.size();
        return bytes;
    };
    {
        TraceFiles traces(dir.path(), 14, 4 << 20);
        traces.setClock([&now] { return now; });
        for (int i = 0; i < 100; ++i)
            traces.write(line);
        QCOMPARE(traces.currentFile(), dir.filePath("rf-daemon-2026-03-01.10.log"));
    }
    QCOMPARE(traceNames(dir.path()),
             (QStringList{"rf-daemon-2026-03-01.10.log", "rf-daemon-2026-03-01.6.log",
                          "rf-daemon-2026-03-01.7.log", "rf-daemon-2026-03-01.8.log",
                          "rf-daemon-2026-03-01.9.log"}));
    QVERIFY2(total() <= (5 << 20), qPrintable(QString::number(total())));
    // A restart the same day goes on in the last part.
    TraceFiles again(dir.path(), 14, 4 << 20);
    again.setClock([&now] { return now; });
    again.write(QStringLiteral("after a restart"));
    QCOMPARE(again.currentFile(), dir.filePath("rf-daemon-2026-03-01.10.log"));
}

void TestTraceFiles::unwritableFolderIsReported() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    TraceFiles traces(blocker.fileName() + QStringLiteral("/trace"), 14, 1 << 20);
    traces.write(QStringLiteral("line"));
    QVERIFY(!traces.isOpen());
    QVERIFY(traces.error().contains(QStringLiteral("трассировки")));
}

QTEST_GUILESS_MAIN(TestTraceFiles)
#include "tst_tracefiles.moc"
