/*
 * Tests the survey options in two layers: the parser is called in-process on table-driven rows,
 * and the built program is then run as a child process against a simulator process. In the process
 * tests the simulator makes a serial link inside a temporary folder, the daemon runs to its end on
 * it, and exit code, printed text and written files are judged. The temporary folder is also the
 * daemon's settings folder, so a survey stored by one run can be compared by the next. Nothing
 * else carries state from one daemon run to another.
 */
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
    void comparesStoredSurveys();
};

// An empty error means the row must be accepted. options() checks accepted rows against fixed
// values, choosing the set by whether "survey-diff" is among the arguments, so a new accepted row
// needs the same values as its sibling or a branch of its own.
void TestSurveyRun::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // a part of it; empty: accepted
    // The upper-case suffix has to pass and the name has to be kept as typed, while m.jpg further
    // down is refused.
    QTest::newRow("all") << QStringList{"--run",           "survey", "--out", "r.txt",
                                        "--no-table-read", "--map",  "m.SVG"}
                         << "";
    QTest::newRow("no --out") << QStringList{"--run", "survey"} << "--out";
    QTest::newRow("survey-diff") << QStringList{"--run",      "survey-diff", "1",     "2",
                                                "--diff-out", "d.csv",       "--map", "m.png"}
                                 << "";
    QTest::newRow("map of another kind")
        << QStringList{"--run", "survey", "--out", "r.txt", "--map", "m.jpg"} << "--map";
    QTest::newRow("--out without the survey")
        << QStringList{"--out", "r.txt"} << "--run address-table, survey, read-meters";
    QTest::newRow("--no-table-read with another run")
        << QStringList{"--run", "read-config", "--no-table-read"} << "--run survey";
    QTest::newRow("--compare with another run")
        << QStringList{"--run", "address-table", "--out", "t.txt", "--compare", "previous"}
        << "--compare";
    QTest::newRow("--diff-out without a comparison")
        << QStringList{"--run", "survey", "--out", "r.txt", "--diff-out", "d.csv"} << "--diff-out";
    QTest::newRow("survey-diff with one id")
        << QStringList{"--run", "survey-diff", "3"} << "два номера";
    QTest::newRow("survey-diff with --no-table-read")
        << QStringList{"--run", "survey-diff", "1", "2", "--no-table-read"} << "--no-table-read";
}

void TestSurveyRun::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // The parser takes the whole argument list, so the program name has to come first, as in argv.
    const CommandLine line = ParseCommandLine(QStringList{"rf-daemon", "--headless"} + args);
    if (error.isEmpty() && args.contains(QStringLiteral("survey-diff"))) {
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QCOMPARE(line.survey.diffIds, QStringList({"1", "2"}));
        QCOMPARE(line.survey.diffOut, QStringLiteral("d.csv"));
    } else if (error.isEmpty()) {
        QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
        QCOMPARE(line.survey.out, QStringLiteral("r.txt"));
        QVERIFY(line.survey.noTableRead);
        QCOMPARE(line.survey.map, QStringLiteral("m.SVG"));
    } else {
        // Only a part of the message is compared, so the wording around the named option may
        // change without breaking a row.
        QVERIFY2(line.error.contains(error), qPrintable(line.error));
    }
}

// The network has 8 routers, yet 9 nodes are processed: the coordinator counts as well. The
// statistics line says 8 because it counts routers, while the record file has 9 lines, or 8 when
// one router is silent.
void TestSurveyRun::surveysAGeneratedNetwork_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("statistics");
    QTest::addColumn<QString>("slowNode"); // a node whose wait prints progress meanwhile
    QTest::newRow("all answer") << QStringList() << 0 << 9 << "Опрошено  8" << QString();
    QTest::newRow("one silent") << QStringList{"--fault", "200000003:silent"} << 1 << 8
                                << " Не опрошены узлы :  SN=200000003" << QString();
    // The delay is given in simulated time: 300000 ms at the time scale 0.01 is 3 s of real
    // waiting. The node still answers, so the exit code stays 0 and no record is lost.
    QTest::newRow("one answers 3 s late")
        << QStringList{"--fault", "200000005:late=300000"} << 0 << 9 << "Опрошено  8"
        << "Роутер SN=200000005, попытка 1";
}

namespace {
// The code stays -1 when the program did not finish. No test expects -1, so a hang fails at the
// exit code comparison.
struct Run {
    int code = -1;
    QString out;
};

// The program with these arguments after "--headless --settings-dir DIR", without a display.
Run daemonRun(const QString& settings, const QStringList& args) {
    // The platform variable goes as well as the display: an inherited "offscreen" could hide that
    // a headless run still needs a screen.
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 QStringList{"--headless", "--settings-dir", settings} + args);
    // This fails both when the program could not start and when it runs over two minutes. The
    // QProcess destructor then kills what is still running.
    if (!daemon.waitForFinished(120000)) return {};
    // All of the standard output comes before all of the error output, so positions in the text
    // give the order in time only within one stream.
    return {daemon.exitCode(),
            QString::fromUtf8(daemon.readAllStandardOutput() + daemon.readAllStandardError())};
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the caller.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fileText(const QString& path) {
    return QString::fromUtf8(fileBytes(path));
}
} // namespace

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
    // Declared after the folder and so destroyed before it: when a check returns early, the
    // simulator is killed before its files are removed.
    QProcess sim;
    sim.start(QStringLiteral(RF_SIM_PATH),
              QStringList{"--routers", "8", "--seed", "3", "--write-table", table, "--pty", tty,
                          "--time-scale", "0.01"} +
                  faults);
    // The link is the sign that the simulator is ready. The table is then checked without waiting,
    // so it has to be written before the link is made.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(tty).isSymLink(); }, 10000));
    QVERIFY(QFileInfo(table).isFile());

    const QString out = dir.filePath(QStringLiteral("records")); // written as given
    const QString map = dir.filePath(QStringLiteral("map.svg"));
    const Run run = daemonRun(dir.path(), {"--com", tty, "--table", table, "--tcp-port",
                                           QString::number(freePort()), "--no-net-start", "--run",
                                           "survey", "--out", out, "--map", map});
    // The simulator is stopped before the first check on the results, as a failing check leaves
    // the function at once.
    sim.terminate();
    sim.waitForFinished(10000);
    const QString& log = run.out;
    QCOMPARE(run.code, exitCode);
    QVERIFY2(log.contains(QStringLiteral("Процедура сбора информации завершена")), qPrintable(log));
    QVERIFY2(log.contains(statistics), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("обработано 9 из 9")));
    // The name was given without a suffix, and none may be added to it.
    QVERIFY(!QFileInfo::exists(out + QStringLiteral(".txt")));
    // The same text, still with attempt 1, has to appear at least twice: it is repeated while the
    // answer is awaited, not printed by a retry.
    if (!slowNode.isEmpty()) QVERIFY2(log.count(slowNode) >= 2, qPrintable(log));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each record ends in one newline and there is no heading, so newlines count records.
    QCOMPARE(file.readAll().count('\n'), records);
    QFile svg(map);
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    QVERIFY(drawing.contains("<svg"));
    QVERIFY(drawing.contains("200000008")); // the labels are there
}

// Two surveys into the settings folder's history, a router silent in the second: --compare
// previous prints and writes the difference; surveys lists both; survey-diff compares them
// again with no serial port at all, and refuses an id it does not hold.
void TestSurveyRun::comparesStoredSurveys() {
    QTemporaryDir dir;
    const QString tty = dir.filePath(QStringLiteral("ttySIM"));
    const QString table = dir.filePath(QStringLiteral("devices.xls"));
    const QString diff = dir.filePath(QStringLiteral("diff.csv"));
    const QString lost = QStringLiteral("перестал отвечать: SN=200000003, было отвечал, стало не "
                                        "ответил");
    // Both passes use the same seed and folder, so the networks differ only in the silent router.
    // The order matters: the fault-free survey becomes №1 and finds nothing to compare with, the
    // second becomes №2 and is compared with it.
    for (const QStringList& faults : {QStringList(), QStringList{"--fault", "200000003:silent"}}) {
        QProcess sim;
        sim.start(QStringLiteral(RF_SIM_PATH),
                  QStringList{"--routers", "6", "--seed", "5", "--write-table", table, "--pty", tty,
                              "--time-scale", "0.01"} +
                      faults);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(tty).isSymLink(); }, 10000));
        QStringList args{"--com",
                         tty,
                         "--table",
                         table,
                         "--tcp-port",
                         QString::number(freePort()),
                         "--no-net-start",
                         "--run",
                         "survey",
                         "--out",
                         dir.filePath(QStringLiteral("records.txt")),
                         "--compare",
                         "previous"};
        if (!faults.isEmpty()) args << "--diff-out" << diff;
        const Run run = daemonRun(dir.path(), args);
        sim.terminate();
        sim.waitForFinished(10000);
        QVERIFY2(run.out.contains(QStringLiteral("Процедура сбора информации завершена")),
                 qPrintable(run.out));
        if (faults.isEmpty()) {
            QCOMPARE(run.code, 0);
            QVERIFY2(run.out.contains(QStringLiteral("Нет предыдущего обзора для сравнения")),
                     qPrintable(run.out));
        } else {
            QCOMPARE(run.code, 1); // one node was not collected
            // The comparison has to be printed after the statistics, hence the check of positions
            // and not only of presence.
            const qsizetype stats = run.out.indexOf(QStringLiteral("Статистика:"));
            QVERIFY(stats >= 0);
            QVERIFY2(run.out.indexOf(QStringLiteral("Сравнение: обзор №1 от ")) > stats,
                     qPrintable(run.out));
            QVERIFY2(run.out.contains(QStringLiteral("Отличий: 1\n") + lost), qPrintable(run.out));
            // Compared byte for byte: a UTF-8 byte order mark, semicolons, CRLF line ends, and an
            // empty second-node cell because this kind of difference concerns one node.
            QCOMPARE(fileBytes(diff),
                     "\xEF\xBB\xBF" + QStringLiteral("Вид;Узел;Второй узел;Было;Стало\r\n"
                                                     "перестал отвечать;200000003;;отвечал;не "
                                                     "ответил\r\n")
                                          .toUtf8());
        }
    }
    // From here on no simulator runs, and the link is removed so that the remaining commands have
    // no port to find.
    QFile::remove(tty);
    const Run list = daemonRun(dir.path(), {"--run", "surveys"});
    QCOMPARE(list.code, 0);
    const QStringList lines = list.out.trimmed().split(u'\n');
    // The text holds both output streams, so any extra message would break this count. The older
    // survey comes first; 7 asked are 6 routers and the coordinator.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("1\t")) &&
                 lines[0].endsWith(QStringLiteral("\tопрошено 7\tответили 7")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QStringLiteral("\tопрошено 7\tответили 6")), qPrintable(lines[1]));

    const QString map = dir.filePath(QStringLiteral("compare.svg"));
    // The file left by the loop would otherwise satisfy the check below even if survey-diff wrote
    // nothing.
    QFile::remove(diff);
    const Run compared =
        daemonRun(dir.path(), {"--com", "/nonexistent/ttyNONE", "--run", "survey-diff", "1", "2",
                               "--diff-out", diff, "--map", map});
    QCOMPARE(compared.code, 0);
    QVERIFY2(compared.out.contains(lost), qPrintable(compared.out));
    QVERIFY(fileText(diff).contains(QStringLiteral("перестал отвечать;200000003")));
    QVERIFY(fileText(map).contains(QStringLiteral("Сравнение")));
    const Run unknown = daemonRun(dir.path(), {"--run", "survey-diff", "1", "9"});
    // An unknown id ends with 2, which sets it apart from the 1 of a survey that missed a node.
    QCOMPARE(unknown.code, 2);
    QVERIFY2(unknown.out.contains(QStringLiteral("Обзор №9 не найден в истории")),
             qPrintable(unknown.out));
}

QTEST_GUILESS_MAIN(TestSurveyRun)
#include "tst_surveyrun.moc"
