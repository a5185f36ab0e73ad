/*
 * Runs a ReadingsStore on a real database file in a temporary folder and checks what its queries
 * give back. Added readings gather first and are written together, by the event loop or by
 * flush(), so the tests wait for the stored signal or flush before they query. Closing and
 * reopening the same path shows what persists, and a file that is no database must leave the store
 * unavailable but harmless to call.
 */
#include "readings/ReadingsStore.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The second value's name holds both the CSV separator and quotes, so an export has to quote it;
// its number is a tenth of the first, so 229.5 brings 22.95.
MeterReading reading(const QString& sn, qint64 at, double value) {
    return {sn,
            1,
            QStringLiteral("instant"),
            at,
            {{QStringLiteral("voltage"), value, QStringLiteral("V")},
             {QStringLiteral("name;with \"quotes\""), value / 10, QStringLiteral("A")}}};
}
} // namespace

class TestReadingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedReadBackAndExported();
    void oldReadingsGo();
    void unusableFileIsReportedAndKept_data();
    void unusableFileIsReportedAndKept();
};

void TestReadingsStore::storedReadBackAndExported() {
    QTemporaryDir dir;
    ReadingsStore store;
    const QString path = dir.filePath(QStringLiteral("readings.db"));
    QVERIFY(store.open(path, 35));
    QSignalSpy stored(&store, &ReadingsStore::stored);
    // A minute ago is well inside the 35 days given to open(), and the stamps t, t + 1 and t + 2
    // keep the order of the readings unambiguous.
    const qint64 t = QDateTime::currentMSecsSinceEpoch() - 60000;
    store.add(reading(QStringLiteral("200000001"), t, 230.5));
    store.add(reading(QStringLiteral("200000002"), t + 1, 229.5));
    store.add(reading(QStringLiteral("200000001"), t + 2, 231.5));
    QVERIFY(stored.wait(2000)); // written together, after the event that added them
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][0].toLongLong(), 3);

    // Both bounds are inclusive: t and t + 2 come back, while the reading at t + 1 is left out
    // because it belongs to the other meter.
    const auto series =
        store.series(QStringLiteral("200000001"), QStringLiteral("voltage"), t, t + 2);
    QCOMPARE(series.size(), size_t(2));
    QCOMPARE(series[1], std::pair(t + 2, 231.5));
    // Reading 1 itself is skipped, so the second and third added come back, oldest first.
    const std::vector<StoredReading> after = store.after(1, 10);
    QCOMPARE(after.size(), size_t(2));
    QCOMPARE(after[0].reading.sn, QStringLiteral("200000002"));
    QCOMPARE(after[0].reading.values.size(), size_t(2));
    QCOMPARE(store.latest().size(), size_t(2));

    // The broker's progress outlives the program.
    store.setPublished(2);
    store.close();
    QVERIFY(store.open(path, 35));
    QCOMPARE(store.published(), 2);

    // Equal bounds pick the single reading at t + 1, and its two values become two CSV rows under
    // one header.
    const QByteArray csv = ReadingsCsv(store.between(t + 1, t + 1));
    const QString time = QDateTime::fromMSecsSinceEpoch(t + 1, Qt::UTC).toString(Qt::ISODateWithMs);
    QCOMPARE(csv, QStringLiteral("time;sn;address;group;name;value;unit\r\n"
                                 "%1;200000002;1;instant;voltage;229.5;V\r\n"
                                 "%1;200000002;1;instant;\"name;with \"\"quotes\"\"\";22.95;A\r\n")
                      .arg(time)
                      .toUtf8());
}

void TestReadingsStore::oldReadingsGo() {
    QTemporaryDir dir;
    ReadingsStore store;
    QVERIFY(store.open(dir.filePath(QStringLiteral("readings.db")), 2));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24LL * 3600 * 1000;
    store.add(reading(QStringLiteral("200000001"), now - 3 * day, 1));
    store.add(reading(QStringLiteral("200000001"), now - day, 2));
    // No event loop runs here, so the batch has to be written explicitly before prune() can find
    // the three-day-old row.
    QVERIFY(store.flush());
    store.prune();
    const auto left = store.between(0, now);
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left[0].values[0].value, 2.0);
}

void TestReadingsStore::unusableFileIsReportedAndKept_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a database")
        << QByteArray(4096, 'x') << QStringLiteral("база повреждена): file is not a database");
}

void TestReadingsStore::unusableFileIsReportedAndKept() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes QFile's buffer, so the store meets all 4096 bytes on disk.
    file.close();
    ReadingsStore store;
    QStringList reports;
    store.setReport([&reports](const QString& line) { reports << line; });
    QVERIFY(!store.open(path, 35));
    QVERIFY(!store.available());
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(reason), qPrintable(reports[0]));
    QVERIFY(reports[0].contains(QStringLiteral("Опрос продолжается без сохранения показаний")));
    store.add(reading(QStringLiteral("200000001"), 1, 1)); // nothing written, nothing crashes
    QVERIFY(!store.flush());
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), bytes);
}

QTEST_GUILESS_MAIN(TestReadingsStore)
#include "tst_readingsstore.moc"
