/*
 * Writes surveys into history files, reads them back and compares pairs of them. The comparison
 * tests build their input by hand: Network describes a small network, a change is applied to a
 * copy, and input() turns both into the MapInput that CompareSurveys() takes. The storage tests
 * wrap the same input with storedSurvey() and pass it to SurveyHistory, often through a second
 * object on the same path to prove that the data comes from the file. The remaining tests run real
 * surveys of the simulated network, or two daemon processes, against a history in a temporary
 * directory.
 */
#include "ScenarioChanges.h"
#include "SurveyFixture.h"

#include "survey/SurveyComparison.h"
#include "survey/SurveyHistory.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <array>
#include <functional>
#include <map>
#include <tuple>

// The survey history: stored surveys read back after a restart, comparisons of two of them, a
// damaged store left alone, and surveys of the simulated network with faults between them.
class TestSurveyHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs first, since Qt Test calls the slots in the order they are declared.
    void twoProgramsCreateTheHistoryAtOnce();
    void comparisons_data();
    void comparisons();
    void qualityThreshold();
    void readBackAfterRestart();
    void removeAndPrevious();
    void lastCompletedSurvey();
    void damagedFileIsReportedAndKept_data();
    void damagedFileIsReportedAndKept();
    void differencesAsCsv();
    void faultsBetweenTwoSurveys();
};

namespace {
// One neighbour as the owner of the record sees it. The relation says what the neighbour is to the
// owner: {3, 150, kRelChild} in the record of R1 makes R3 a child of R1.
struct Entry {
    int node; // router number, 0 for the coordinator
    int lq;
    int relation;
};

QString snOf(int node) {
    // The router number is padded with zeros to eight digits after the leading 2: node 3 gives
    // 200000003.
    return node == 0 ? QStringLiteral("100000000")
                     : QStringLiteral("2%1").arg(node, 8, 10, QChar(u'0'));
}

// A small network as records, tables and who did not answer: the coordinator, R1 and R2 under
// it, R3 under R1.
struct Network {
    // Each link stands in the records of both its ends with the same quality. Keep that when
    // adding a link, or use setLink(), which writes both sides.
    std::map<int, std::vector<Entry>> records{
        {0, {{1, 200, kRelChild}, {2, 180, kRelChild}}},
        {1, {{0, 200, kRelParent}, {3, 150, kRelChild}, {2, 120, kRelSibling}}},
        {2, {{0, 180, kRelParent}, {1, 120, kRelSibling}}},
        {3, {{1, 150, kRelParent}}},
    };
    // Router number to parent number. The coordinator has no entry, so it does not appear in the
    // address table either.
    std::map<int, int> parents{{1, 0}, {2, 0}, {3, 1}};
    QStringList unanswered;

    // Sets or cuts the link between a and b in both records; a quality of 0 cuts it. relationOfB
    // is what b is to a and goes into the record of a, relationOfA the other way round.
    void setLink(int a, int b, int lq, int relationOfB, int relationOfA) {
        for (auto [from, to, rel] :
             {std::tuple{a, b, relationOfB}, std::tuple{b, a, relationOfA}}) {
            // operator[] creates a missing record. That is how R4 gets one when it joins, and why
            // a node has to be erased after its links are cut and not before.
            auto& list = records[from];
            // The old entry goes first, so a link set again changes its values and is not listed
            // twice.
            std::erase_if(list, [to](const Entry& e) { return e.node == to; });
            if (lq > 0) list.push_back({to, lq, rel});
        }
    }
    MapInput input() const {
        MapInput in;
        for (const auto& [node, entries] : records) {
            // Builds the line of a record: the node's key, a zero, then four fields for each
            // neighbour. For R3 that is 00000003, 0, and then 00000001, 1, 150 and the relation
            // value.
            QString line = NodeKey(snOf(node)) + QStringLiteral("\t0");
            for (const Entry& e : entries)
                line += QStringLiteral("\t%1\t%2\t%3\t%4")
                            .arg(NodeKey(snOf(e.node)))
                            .arg(e.node)
                            .arg(e.lq)
                            .arg(0x10 | e.relation);
            in.records.push_back({snOf(node), line});
        }
        for (const auto& [node, parent] : parents)
            in.addressTable.push_back({snOf(node), node, parent});
        in.devices.push_back({snOf(0), {}, {}, true});
        // R4 is a device in every input, even where the network does not have it. The case in
        // which it joins still reports a new node, so a place in this list does not make a node
        // part of a survey.
        for (int node = 1; node <= 4; ++node)
            in.devices.push_back({snOf(node), {}, QString::number(node), false});
        in.unanswered = unanswered;
        return in;
    }
};

// Gives a survey with a fixed summary, so a test can compare the values after reading them back.
// Only the input and the answered count vary; q1 and q2 stay 2 and 1 even when R3 is silent.
StoredSurvey storedSurvey(const MapInput& input, int answered) {
    StoredSurvey s;
    // The 250 ms are there to show that the start time keeps its milliseconds in storage.
    s.summary.started = QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5, 250), Qt::UTC);
    s.summary.durationMs = 61500;
    s.summary.completed = true;
    s.summary.coordinatorSN = snOf(0);
    s.summary.coord = true;
    s.summary.routerCount = 3;
    s.summary.q1 = 2;
    s.summary.q2 = 1;
    s.summary.asked = 4;
    s.summary.answered = answered;
    s.input = input;
    return s;
}
} // namespace

// Each change of the network gives exactly its differences; no change gives none.
namespace {
struct ComparisonCase {
    const char* name;
    std::function<void(Network&)> change;
    // The lines after the heading, in the order in which DifferenceLines() gives them.
    QStringList expected;
};
const ComparisonCase kComparisonCases[] = {
    {"nothing changed", [](Network&) {}, {}},
    {"R3 silent",
     [](Network& n) {
         // Only the record goes. R3 stays in the address table and R1 still reports the link to
         // it, so the node counts as silent and not as gone, and no link is lost.
         n.records.erase(3);
         n.unanswered << snOf(3);
     },
     {"перестал отвечать: SN=200000003, было отвечал, стало не ответил"}},
    {"R3 moved from R1 to R2",
     [](Network& n) {
         // Cuts the link to R1, adds one to R2 and changes the parent in the table. Each of the
         // three steps accounts for one expected line.
         n.setLink(1, 3, 0, 0, 0);
         n.setLink(2, 3, 140, kRelChild, kRelParent);
         n.parents[3] = 2;
     },
     {"сменился родитель: SN=200000003, было 200000001, стало 200000002",
      "новая связь: SN=200000002 — SN=200000003, было —, стало 140",
      "связь пропала: SN=200000001 — SN=200000003, было 150, стало —"}},
    {"R2 now under R1: one hop further",
     [](Network& n) {
         // R2 was one hop away, directly under the coordinator; by way of R1 it is two. The link
         // between R1 and R2 keeps its quality of 120 and changes only its relation, which is not
         // reported.
         n.setLink(0, 2, 0, 0, 0);
         n.setLink(1, 2, 120, kRelChild, kRelParent);
         n.parents[2] = 1;
     },
     {"сменился родитель: SN=200000002, было 100000000, стало 200000001",
      "изменились переходы: SN=200000002, было 1, стало 2",
      "связь пропала: SN=100000000 — SN=200000002, было 180, стало —"}},
    {"R4 joined under R2",
     [](Network& n) {
         // This call also creates the record of R4, which is why the new node is shown as
         // answering.
         n.setLink(2, 4, 90, kRelChild, kRelParent);
         n.parents[4] = 2;
     },
     {"новый узел: SN=200000004, было —, стало отвечал",
      "новая связь: SN=200000002 — SN=200000004, было —, стало 90"}},
    {"R2 gone",
     [](Network& n) {
         // The links are cut before the record is erased, since setLink() would bring an erased
         // record back as an empty one. The table entry has to go as well for the node to be gone
         // rather than silent.
         n.setLink(0, 2, 0, 0, 0);
         n.setLink(1, 2, 0, 0, 0);
         n.records.erase(2);
         n.parents.erase(2);
     },
     {"узел пропал: SN=200000002, было отвечал, стало —",
      "связь пропала: SN=100000000 — SN=200000002, было 180, стало —",
      "связь пропала: SN=200000001 — SN=200000002, было 120, стало —"}},
};
} // namespace

void TestSurveyHistory::comparisons_data() {
    QTest::addColumn<int>("index");
    // The row takes the name of the case, so a failure is reported under it; the index leads back
    // to the change and the expected lines.
    for (int i = 0; i < int(std::size(kComparisonCases)); ++i)
        QTest::newRow(kComparisonCases[i].name) << i;
}

void TestSurveyHistory::comparisons() {
    QFETCH(int, index);
    const ComparisonCase& c = kComparisonCases[index];
    const Network base;
    Network after;
    c.change(after);
    // mid(1) drops the heading. The order of the lines is compared too.
    QCOMPARE(DifferenceLines(CompareSurveys(base.input(), after.input())).mid(1), c.expected);
    QVERIFY(CompareSurveys(after.input(), after.input()).empty());
}

// Only a move beyond the threshold is a difference; the worse side of a link counts.
void TestSurveyHistory::qualityThreshold() {
    const Network base;
    // The link between R1 and R2 starts at 120. With a threshold of 30, a fall to 80 is a move of
    // 40 and counts, 90 is exactly 30 and does not, and 89 is 31 and does. 80 against 50 and 200
    // against 100, moves of 40 and 80, stay within.
    for (const auto& [lq, threshold, reported] :
         {std::tuple{80, 30, true}, std::tuple{90, 30, false}, std::tuple{89, 30, true},
          std::tuple{80, 50, false}, std::tuple{200, 100, false}}) {
        Network after;
        // Both ends get the same quality and remain siblings, so quality is the only thing that
        // can differ.
        after.setLink(1, 2, lq, kRelSibling, kRelSibling);
        const auto rows = CompareSurveys(base.input(), after.input(), threshold);
        QCOMPARE(rows.size(), size_t(reported ? 1 : 0));
        if (reported) {
            QCOMPARE(rows[0].kind, DifferenceKind::LinkQualityChanged);
            QCOMPARE(rows[0].before, QStringLiteral("120"));
            QCOMPARE(rows[0].after, QString::number(lq));
        }
    }
}

// A history written here is read back, all of it, by a history opened anew on the same file.
void TestSurveyHistory::readBackAfterRestart() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("surveys.db"));
    Network after;
    after.records.erase(3);
    after.unanswered << snOf(3);
    qint64 first = 0, second = 0;
    {
        // The inner block destroys this history before the next one opens the file, which stands
        // in for a restart of the program.
        SurveyHistory history;
        history.setPath(path);
        history.setReporter([](const QString& t) { qWarning("%s", qPrintable(t)); });
        QSignalSpy stored(&history, &SurveyHistory::surveyStored);
        // A failed store becomes 0 here, and the check below that the first number is positive
        // catches it.
        first = history.store(storedSurvey(Network().input(), 4)).value_or(0);
        second = history.store(storedSurvey(after.input(), 3)).value_or(0);
        QVERIFY(first > 0 && second > first);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(1).at(0).toLongLong(), second);
    }
    SurveyHistory again;
    again.setPath(path);
    const QList<SurveySummary> list = again.list();
    QCOMPARE(list.size(), 2);
    const SurveySummary& s = list[1];
    QCOMPARE(s.id, second);
    QCOMPARE(s.started, QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5, 250), Qt::UTC));
    QCOMPARE(s.durationMs, 61500);
    QVERIFY(s.completed && s.coord);
    QCOMPARE(s.coordinatorSN, snOf(0));
    // q3 was never set and has to come back as 0. The answered count of 3 tells the second survey
    // from the first, which has 4.
    QCOMPARE(std::tuple(s.routerCount, s.q1, s.q2, s.q3, s.asked, s.answered),
             std::tuple(3, 2, 1, 0, 4, 3));
    const std::optional<StoredSurvey> loaded = again.load(second);
    QVERIFY(loaded);
    const MapInput expected = after.input();
    QCOMPARE(loaded->input.records.size(), expected.records.size());
    // Records are compared by index, so their order has to survive storage as well as their text.
    for (size_t i = 0; i < expected.records.size(); ++i) {
        QCOMPARE(loaded->input.records[i].sn, expected.records[i].sn);
        QCOMPARE(loaded->input.records[i].line, expected.records[i].line);
    }
    QCOMPARE(loaded->input.addressTable.size(), expected.addressTable.size());
    // The table lists R1, R2 and R3 in turn, so index 2 is R3, whose parent is node 1.
    QCOMPARE(loaded->input.addressTable[2].pID, 1);
    QCOMPARE(loaded->input.devices.size(), expected.devices.size());
    QVERIFY(loaded->input.devices[0].coordinator);
    QCOMPARE(loaded->input.devices[3].address, QStringLiteral("3"));
    QCOMPARE(loaded->input.unanswered, expected.unanswered);
    const std::optional<SurveyComparison> c = again.compare(first, second);
    QVERIFY(c);
    // The silence of R3 is the single change between the two surveys.
    QCOMPARE(c->differences.size(), size_t(1));
    QVERIFY(again.compare(second, second)->differences.empty());
    // No survey has the number second + 1, so there is no comparison at all, which is not the same
    // as an empty one.
    QVERIFY(!again.compare(first, second + 1));
}

void TestSurveyHistory::removeAndPrevious() {
    QTemporaryDir dir;
    SurveyHistory history;
    history.setPath(dir.filePath(QStringLiteral("surveys.db")));
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i)
        ids << *history.store(storedSurvey(Network().input(), 4));
    // The oldest survey has none before it, and that is nullopt rather than 0.
    QCOMPARE(history.previousOf(ids[0]), std::nullopt);
    QCOMPARE(history.previousOf(ids[2]), ids[1]);
    QSignalSpy removed(&history, &SurveyHistory::surveyRemoved);
    QVERIFY(history.remove(ids[1]));
    QCOMPARE(removed.size(), 1);
    // Removing a survey that is already gone returns false.
    QVERIFY(!history.remove(ids[1]));
    // The search goes by the surveys that remain, not by the number minus one: with the middle one
    // removed, the third is followed back to the first.
    QCOMPARE(history.previousOf(ids[2]), ids[0]);
    QVERIFY(!history.load(ids[1]));
    QCOMPARE(history.list().size(), 2);
    // A new survey never takes a removed one's number.
    QVERIFY(*history.store(storedSurvey(Network().input(), 4)) > ids[2]);
}

// What /metrics gives as the latest survey's end: stopped surveys do not count, and a removed
// one's end goes with it.
void TestSurveyHistory::lastCompletedSurvey() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("surveys.db"));
    SurveyHistory history;
    history.setPath(path);
    // With no completed survey stored the answer is 0.
    QCOMPARE(history.lastCompletedMs(), 0);
    StoredSurvey first = storedSurvey(Network().input(), 4);
    // The end is not stored in the summary under test but worked out: the start plus 61500 ms.
    const qint64 firstEnd = first.summary.started.toMSecsSinceEpoch() + first.summary.durationMs;
    QVERIFY(history.store(first));
    QCOMPARE(history.lastCompletedMs(), firstEnd);
    StoredSurvey stopped = first;
    // A day later than the first, so this survey would win if stopped ones counted.
    stopped.summary.started = first.summary.started.addDays(1);
    stopped.summary.completed = false;
    QVERIFY(history.store(stopped));
    QCOMPARE(history.lastCompletedMs(), firstEnd);
    StoredSurvey second = first;
    second.summary.started = first.summary.started.addDays(2);
    const std::optional<qint64> secondId = history.store(second);
    QVERIFY(secondId);
    // The start moved by two days of 86400000 ms each and the duration stayed, so the end moves by
    // just as much.
    QCOMPARE(history.lastCompletedMs(), firstEnd + 2 * 86400000LL);
    // A second object on the same file, while the first is still open, has to find the value in
    // the file and not in memory.
    SurveyHistory reopened;
    reopened.setPath(path);
    QCOMPARE(reopened.lastCompletedMs(), firstEnd + 2 * 86400000LL);
    QVERIFY(history.remove(*secondId));
    // Falls back to the first survey and passes over the stopped one, which is later.
    QCOMPARE(history.lastCompletedMs(), firstEnd);
}

namespace {
// How the test file is made: arbitrary bytes, an empty database with a higher schema number, or a
// real history with an overwritten page.
enum class Damage { Content, NewerSchema, Pages };

// A history with one survey and `padding` bytes more in a table of its own, its last page
// overwritten: what a disk or a copy can leave. Page 1 stays whole, so the file opens.
bool WriteDamagedHistory(const QString& path, qint64 padding) {
    {
        SurveyHistory history;
        history.setPath(path);
        if (!history.store(storedSurvey(Network().input(), 4))) return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "padding");
        db.setDatabaseName(path);
        QSqlQuery q(db);
        // In DELETE mode the changed pages end up in the main file. Were they still in a
        // write-ahead log, overwriting the end of the main file might not touch what a reader
        // gets.
        if (!db.open() || !q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) ||
            !q.exec(QStringLiteral("CREATE TABLE padding(b BLOB)")))
            return false;
        // One row of 1 MiB for each step, so the file grows by at least the padding; a padding of
        // 0 adds no row.
        for (qint64 done = 0; done < padding; done += 1 << 20)
            q.exec(QStringLiteral("INSERT INTO padding VALUES(zeroblob(1048576))"));
        db.close();
    }
    // Comes after the block because Qt warns of a connection still in use while a QSqlDatabase or
    // QSqlQuery on it exists.
    QSqlDatabase::removeDatabase(QStringLiteral("padding"));
    QFile file(path);
    // At least two blocks of 4096 bytes are needed, or the write at the end would hit the first
    // page too.
    if (!file.open(QIODevice::ReadWrite) || file.size() < 8192) return false;
    file.seek(file.size() - 4096);
    return file.write(QByteArray(4096, '\x5A')) == 4096;
}
} // namespace

void TestSurveyHistory::damagedFileIsReportedAndKept_data() {
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("padding");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a database")
        << Damage::Content << QByteArray("this is no database\n").repeated(300) << qint64(0)
        << "(база повреждена): file is not a database";
    // SQLite's file header string is 16 bytes long and includes the closing zero byte. That byte
    // is appended by hand, because a QByteArray made from a literal stops before it.
    QByteArray header("SQLite format 3");
    header.append('\0');
    QTest::newRow("a database header over nothing")
        << Damage::Content << header + QByteArray(8192, '\x5A') << qint64(0)
        << "(база повреждена): file is not a database";
    QTest::newRow("damaged pages")
        << Damage::Pages << QByteArray() << qint64(0) << "(база повреждена): *** in database main";
    // Checked while the program runs on; no survey is stored before the check has ended.
    QTest::newRow("damaged pages of a large file")
        << Damage::Pages << QByteArray() << SurveyHistory::kCheckInBackgroundAbove
        << "(база повреждена): *** in database main";
    // The number in the expected text is the user_version that the test writes into the file
    // below.
    QTest::newRow("newer schema") << Damage::NewerSchema << QByteArray() << qint64(0)
                                  << "(база создана более новой версией программы): версия схемы 7";
}

// The survey runs on and writes its records file; the log says why there is no history, once;
// the file stays byte for byte as it was.
void TestSurveyHistory::damagedFileIsReportedAndKept() {
    QFETCH(Damage, damage);
    QFETCH(QByteArray, content);
    QFETCH(qint64, padding);
    QFETCH(QString, reason);
    SurveyFixture fx;
    const QString path = fx.dir.filePath(QStringLiteral("damaged.db"));
    if (damage == Damage::NewerSchema) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    } else if (damage == Damage::Pages) {
        QVERIFY(WriteDamagedHistory(path, padding));
        // For the large file this proves that its size is above the limit from which the check
        // runs in the background.
        QVERIFY(QFileInfo(path).size() > padding);
        if (padding > 0) { // opened at once, found damaged a moment later
            SurveyHistory history;
            history.setPath(path);
            // A large file is accepted at first and withdrawn when the background check has found
            // the damage, so availability is tested twice: at once and then with up to 30 seconds
            // of waiting.
            QVERIFY(history.available());
            QTRY_VERIFY_WITH_TIMEOUT(!history.available(), 30000);
        }
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Read before the fixture starts, so the comparison at the end covers both survey runs.
    const QByteArray original = before.readAll();
    before.close();

    fx.historyPath = path;
    QVERIFY(fx.start(SurveyFixture::defaultScenario()));
    fx.prompts.yes = true;
    fx.prompts.saveFile = fx.outFile();
    fx.survey->bAllNetInfoReqClick();
    fx.survey->bAllNetInfoReqClick(); // a second run says nothing more
    QVERIFY(QFile::exists(fx.outFile()));
    QVERIFY(!fx.survey->lastStoredId());
    const QStringList reports = fx.linesStartingWith(QStringLiteral(" История обзоров недоступна"));
    // Two runs and one report: the reason is logged once, not once for each survey.
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(reason), qPrintable(reports[0]));
    QVERIFY(reports[0].contains(path));
    QVERIFY(!fx.station->history().available());
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), original);
}

void TestSurveyHistory::differencesAsCsv() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("diff.csv"));
    // The first row needs no quoting. The second has the separator in one field, a quote in
    // another and no second node.
    const std::vector<SurveyDifference> rows{
        {DifferenceKind::LinkLost, snOf(1), snOf(3), QStringLiteral("150"), QStringLiteral("—")},
        {DifferenceKind::ParentChanged, QStringLiteral("a;b"), {}, QStringLiteral("x\"y"), snOf(2)},
    };
    QString error;
    QVERIFY(WriteDifferencesCsv(path, rows, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // The file begins with the three bytes of the UTF-8 byte order mark, which mid(3) skips below.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // A field with a semicolon is put in quotes, and a quote inside a field is doubled, so x"y
    // becomes "x""y". The last line ends in CRLF too, which gives the empty last piece.
    QCOMPARE(QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n")),
             QStringList({QStringLiteral("Вид;Узел;Второй узел;Было;Стало"),
                          QStringLiteral("связь пропала;200000001;200000003;150;—"),
                          QStringLiteral("сменился родитель;\"a;b\";;\"x\"\"y\";200000002"),
                          QString()}));
    // The directory "none" does not exist and is not created, so the write fails and the reason is
    // passed back through error.
    QVERIFY(!WriteDifferencesCsv(dir.filePath(QStringLiteral("none/diff.csv")), rows, &error));
    QVERIFY(error.contains(QStringLiteral("Не удалось записать файл")));
}

// Two surveys of the simulated network, a router made silent and another moved to a new parent
// between them: exactly those changes, and the links only the silent one reported.
void TestSurveyHistory::faultsBetweenTwoSurveys() {
    const sim::Scenario first = sim::GenerateNetwork(30, 11);
    sim::Scenario second = first;
    const std::optional<MovedRouter> moved = MoveRouter(second);
    QVERIFY(moved);
    // The moved router and both its parents are handed over, and the silent router is none of
    // them. Were it one of them, the two changes would mix and the expected lines would differ.
    const QString silent = SilenceRouter(second, {moved->sn, moved->oldParent, moved->newParent});
    // The expected lines below name these serial numbers outright, so a generator that chooses
    // differently is caught here first.
    QCOMPARE(silent, QStringLiteral("200000002"));
    QCOMPARE(moved->sn, QStringLiteral("200000007"));

    // Every link of the silent router is heard from its other end too, and no quality there
    // changed by more than the threshold: no link differs.
    const QStringList expected{
        QStringLiteral("перестал отвечать: SN=200000002, было отвечал, стало не ответил"),
        QStringLiteral("сменился родитель: SN=200000007, было 200000001, стало 200000006")};
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("surveys.db"));
    std::vector<qint64> ids;
    // The unchanged network is surveyed twice. The first pair must show no difference, which
    // proves that the lines found in the second pair come from the two changes.
    for (const sim::Scenario& scenario : {first, first, second}) {
        const std::optional<qint64> id = SurveyInto(history, scenario);
        QVERIFY(id);
        ids.push_back(*id);
    }
    SurveyHistory h;
    h.setPath(history);
    QCOMPARE(h.list().size(), 3);
    // Thirty routers and the coordinator make 31. In the last survey one is silent, so 30 answer
    // while 31 are still asked.
    QCOMPARE(h.list()[0].answered, 31);
    QCOMPARE(h.list()[2].answered, 30);
    QCOMPARE(h.list()[2].asked, 31);
    QVERIFY(h.compare(ids[0], ids[1])->differences.empty());
    QVERIFY(h.compare(ids[2], ids[2])->differences.empty());
    QStringList lines = DifferenceLines(h.compare(ids[1], ids[2])->differences).mid(1);
    // Sorted so that the order of the comparison does not matter here; the expected lines are
    // already in sorted order.
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, expected);
}

// Two programs that find no history file at the same moment both end up with the one made.
void TestSurveyHistory::twoProgramsCreateTheHistoryAtOnce() {
    // The two starts overlap differently each time, so the race is run ten times, each in a new
    // directory where no history exists yet.
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir dir;
        std::array<QProcess, 2> runs;
        // Both processes are started before either is waited for; waiting inside this loop would
        // run them one after the other.
        for (QProcess& run : runs)
            run.start(QStringLiteral(RF_DAEMON_PATH),
                      {"--headless", "--settings-dir", dir.path(), "--run", "surveys"});
        for (QProcess& run : runs) {
            QVERIFY(run.waitForFinished(10000));
            const QString out = QString::fromUtf8(run.readAllStandardOutput());
            QCOMPARE(run.exitCode(), 0);
            // An exit code of 0 is not enough, since a program can go on without its history; the
            // output must not say that it is unavailable.
            QVERIFY2(!out.contains(QStringLiteral("История обзоров недоступна")), qPrintable(out));
        }
    }
}

QTEST_GUILESS_MAIN(TestSurveyHistory)
#include "tst_surveyhistory.moc"
