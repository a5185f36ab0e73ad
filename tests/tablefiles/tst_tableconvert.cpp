// The programs as a user starts them: the simulator writes its table in each format, and
// rf-daemon converts it without the link.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The streams are kept apart because the tests look for the summary in each of them. The code
// stays -1 when the program never finished or crashed, which no test accepts.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Run result;
    // After a minute, or when the program cannot start, the default result is returned. The second
    // wait lets the killed process end before its QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
} // namespace

class TestTableConvert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void simulatorWritesAndDaemonConverts_data();
    void simulatorWritesAndDaemonConverts();
    void unreadableFileFails();
};

// The rows form a ring through the three formats, so each is written once by the simulator and
// once by the daemon, and each is also read.
void TestTableConvert::simulatorWritesAndDaemonConverts_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("converted");
    QTest::newRow("xlsx to csv") << "net.xlsx"
                                 << "net.csv";
    QTest::newRow("csv to xls") << "net.csv"
                                << "net.xls";
    QTest::newRow("xls to xlsx") << "net.xls"
                                 << "net.xlsx";
}

void TestTableConvert::simulatorWritesAndDaemonConverts() {
    QFETCH(QString, written);
    QFETCH(QString, converted);
    QTemporaryDir dir;
    const QString in = dir.filePath(written);
    const QString out = dir.filePath(converted);
    const Run sim =
        run(QStringLiteral(RF_SIM_PATH), {"--routers", "4", "--seed", "7", "--write-table", in});
    QVERIFY2(sim.code == 0, qPrintable(sim.err));
    const Run daemon = run(QStringLiteral(RF_DAEMON_PATH),
                           {"--headless", "--settings-dir", dir.filePath("settings"), "--run",
                            "convert-table", in, out});
    QVERIFY2(daemon.code == 0, qPrintable(daemon.err + daemon.out));
    // Four routers give five rows, the coordinator being the fifth, and a generated table must
    // load without remarks.
    const QString summary =
        "Таблица соответствия загружена из файла \"" + in + "\": строк 5, замечаний 0";
    QVERIFY2(daemon.out.contains(summary), qPrintable(daemon.out));
    QVERIFY2(daemon.out.contains("Таблица соответствия сохранена в файл \"" + out + "\": строк 5"),
             qPrintable(daemon.out));
    // The same summary also has to reach the error stream, there with the program's name in front.
    QVERIFY2(daemon.err.contains("rf-daemon: " + summary), qPrintable(daemon.err));
    // No port was opened: the log tells of no link.
    QVERIFY2(!daemon.out.contains("Сервер запущен"), qPrintable(daemon.out));

    // Converted back, the table reads the same.
    const QString again = dir.filePath("again.csv");
    const QString first = dir.filePath("first.csv");
    QCOMPARE(run(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.filePath("settings"), "--run",
                  "convert-table", out, again})
                 .code,
             0);
    QCOMPARE(run(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.filePath("settings"), "--run",
                  "convert-table", in, first})
                 .code,
             0);
    QFile a(first);
    QFile b(again);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray table = a.readAll();
    QCOMPARE(b.readAll(), table);
    // Five rows and the heading line. This also keeps two equally empty files from passing as
    // equal.
    QCOMPARE(table.count("\r\n"), 6);
}

void TestTableConvert::unreadableFileFails() {
    QTemporaryDir dir;
    const QString in = dir.filePath("broken.xlsx");
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first four bytes are the signature of a zip entry, and xlsx is a zip container. The file
    // thus begins like a real one and fails for being cut short.
    file.write("PK\x03\x04 cut short");
    file.close();
    const Run daemon = run(QStringLiteral(RF_DAEMON_PATH),
                           {"--headless", "--settings-dir", dir.filePath("settings"), "--run",
                            "convert-table", in, dir.filePath("out.csv")});
    QCOMPARE(daemon.code, 1);
    QVERIFY2(daemon.err.contains("Не удалось загрузить таблицу соответствия из файла \"" + in +
                                 "\": файл повреждён или обрезан"),
             qPrintable(daemon.err));
    // A failed load must leave no output file behind, not even an empty one.
    QVERIFY(!QFile::exists(dir.filePath("out.csv")));
}

QTEST_GUILESS_MAIN(TestTableConvert)
#include "tst_tableconvert.moc"
