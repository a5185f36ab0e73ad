/*
 * Checks the event log's line format, its signal, saving to a file and its length limit. The tests
 * that look at time stamps replace the clock with a fixed one, so whole lines can be compared.
 * Each test makes its own log, so no state passes between them.
 */
#include "base/EventLog.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestEventLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stamp_data();
    void stamp();
    void plainLinesBetweenStampedOnes();
    void clearThenSaveWritesEmptyFile();
    void failedSaveLeavesLog();
    void keepsAtMostMaxLines();
};

// The stamp is hours, minutes, seconds and milliseconds, zero-padded, then one space: 42 ms must
// read 042, and midnight must not come out empty.
void TestEventLog::stamp_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("half second") << QTime(9, 3, 7, 500) << "09:03:07:500 ";
    QTest::newRow("afternoon") << QTime(14, 5, 9, 42) << "14:05:09:042 ";
    QTest::newRow("last ms") << QTime(23, 59, 59, 999) << "23:59:59:999 ";
    QTest::newRow("midnight") << QTime(0, 0, 0, 0) << "00:00:00:000 ";
}

void TestEventLog::stamp() {
    QFETCH(QTime, time);
    QFETCH(QString, text);
    EventLog log;
    log.setClock([time] { return time; });
    // The text has a leading space of its own, which must survive, so two spaces follow the stamp.
    log.LogPrint(QStringLiteral(" Открыт ком-порт COM7"));
    QCOMPARE(log.lines(), QStringList{text + QStringLiteral(" Открыт ком-порт COM7")});
}

void TestEventLog::plainLinesBetweenStampedOnes() {
    EventLog log;
    log.setClock([] { return QTime(10, 0, 0, 1); });
    QSignalSpy added(&log, &EventLog::lineAdded);
    log.LogPrint(QStringLiteral("a"));
    log.LogPlain(QStringLiteral("Соединение установлено"));
    log.LogPrint(QStringLiteral("b"));
    QCOMPARE(log.lines(),
             (QStringList{"10:00:00:001 a", "Соединение установлено", "10:00:00:001 b"}));
    // Stamped and plain lines alike must each emit lineAdded once.
    QCOMPARE(added.count(), 3);
}

void TestEventLog::clearThenSaveWritesEmptyFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // A file with older contents is there first, so a save that appended, or skipped writing an
    // empty log, would show in the size.
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("old contents\n");
    stale.close();

    EventLog log;
    log.LogPrint(QStringLiteral("line"));
    log.clear();
    QVERIFY(log.saveTo(path));
    QCOMPARE(QFileInfo(path).size(), 0);

    // The log stays usable after clear(). Each saved line ends with a newline, the last one
    // included, and the file is UTF-8.
    log.LogPlain(QStringLiteral("строка"));
    log.LogPlain(QStringLiteral("two"));
    QVERIFY(log.saveTo(path));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), QStringLiteral("строка\ntwo\n"));
}

void TestEventLog::failedSaveLeavesLog() {
    EventLog log;
    log.LogPlain(QStringLiteral("kept"));
    QString error;
    QVERIFY(!log.saveTo(QStringLiteral("/nonexistent-dir/log.txt"), &error));
    QVERIFY(error.contains(QStringLiteral("/nonexistent-dir/log.txt")));
    // A failed save must not cost the lines: they can still be saved elsewhere.
    QCOMPARE(log.lines(), QStringList{"kept"});
}

void TestEventLog::keepsAtMostMaxLines() {
    EventLog log;
    log.setMaxLines(3);
    for (int i = 1; i <= 5; ++i)
        log.LogPlain(QString::number(i));
    QCOMPARE(log.lines(), (QStringList{"3", "4", "5"}));
    // Lowering the limit trims at once, without waiting for the next line: of 3, 4, 5 the oldest
    // goes.
    log.setMaxLines(2);
    QCOMPARE(log.lines(), (QStringList{"4", "5"}));
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
