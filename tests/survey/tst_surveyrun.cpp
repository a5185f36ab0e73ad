#include "shell/CommandLine.h"
#include "support/FreePort.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// `--run survey`: its options, and the program against the simulator, each as its own process.
class TestSurveyRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void surveysAGeneratedNetwork_data();
    void surveysAGeneratedNetwork();
};

void TestSurveyRun::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a part of it; empty: accepted
    QTest::newRow("all") << QStringList{"--run",           "survey", "--out", "r.txt",
                                        "--no-table-read", "--map",  "m.SVG"}
                         << "";
    QTest::newRow("no --out") << QStringList{"--run", "survey"} << "--out";
    QTest::newRow("map of another kind")
        << QStringList{"--run", "survey", "--out", "r.txt", "--map", "m.jpg"} << "--map";
    QTest::newRow("--out without the survey") << QStringList{"--out", "r.txt"} << "--run survey";
    QTest::newRow("--no-table-read with another run")
        << QStringList{"--run", "read-config", "--no-table-read"} << "--run survey";
}

void TestSurveyRun::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const CommandLine line = ParseCommandLine(QStringList{"rf-daemon", "--headless"} + args);
    if (error.isEmpty()) {
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QCOMPARE(line.survey.out, QStringLiteral("r.txt"));
        QVERIFY(line.survey.noTableRead);
        QCOMPARE(line.survey.map, QStringLiteral("m.SVG"));
    } else {
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
    }
}

void TestSurveyRun::surveysAGeneratedNetwork_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("statistics");
    QTest::addColumn<QString>("slowNode"); // a node whose wait prints progress meanwhile
    QTest::newRow("all answer") << QStringList() << 0 << 9 << "Опрошено  8" << QString();
    QTest::newRow("one silent") << QStringList{"--fault", "200000003:silent"} << 1 << 8
                                << " Не опрошены узлы :  SN=200000003" << QString();
    QTest::newRow("one answers 3 s late")
        << QStringList{"--fault", "200000005:late=300000"} << 0 << 9 << "Опрошено  8"
        << "Роутер SN=200000005, попытка 1";
}

// The simulator writes the device table of its generated network; the program reads it,
// surveys every node and writes the records and the map.
void TestSurveyRun::surveysAGeneratedNetwork() {
    QFETCH(QStringList, faults);
    QFETCH(int, exitCode);
    QFETCH(int, records);
    QFETCH(QString, statistics);
    QFETCH(QString, slowNode);
    QTemporaryDir dir;
    const QString tty = dir.filePath(QStringLiteral("ttySIM"));
    const QString table = dir.filePath(QStringLiteral("devices.xls"));
    QProcess sim;
    sim.start(QStringLiteral(RF_SIM_PATH),
              QStringList{"--routers", "8", "--seed", "3", "--write-table", table, "--pty", tty,
                          "--time-scale", "0.01"} +
                  faults);
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(tty).isSymLink(); }, 10000));
    QVERIFY(QFileInfo(table).isFile());

    const QString out = dir.filePath(QStringLiteral("records")); // written as given
    const QString map = dir.filePath(QStringLiteral("map.svg"));
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", dir.path(), "--com", tty, "--table", table,
                  "--tcp-port", QString::number(freePort()), "--no-net-start", "--run", "survey",
                  "--out", out, "--map", map});
    QVERIFY(daemon.waitForFinished(120000));
    sim.terminate();
    sim.waitForFinished(10000);
    const QString log = QString::fromUtf8(daemon.readAllStandardOutput());
    QCOMPARE(daemon.exitCode(), exitCode);
    QVERIFY2(log.contains(QStringLiteral("Процедура сбора информации завершена")), qPrintable(log));
    QVERIFY2(log.contains(statistics), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("обработано 9 из 9")));
    QVERIFY(!QFileInfo::exists(out + QStringLiteral(".txt")));
    if (!slowNode.isEmpty()) QVERIFY2(log.count(slowNode) >= 2, qPrintable(log));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), records);
    QFile svg(map);
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    QVERIFY(drawing.contains("<svg"));
    QVERIFY(drawing.contains("200000008")); // the labels are there
}

QTEST_GUILESS_MAIN(TestSurveyRun)
#include "tst_surveyrun.moc"
