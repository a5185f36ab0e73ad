/*
 * Plays whole surveys against a simulated network and judges them by what they leave behind. A
 * test shapes a sim::Scenario, starts SurveyFixture with it, scripts the prompt answers and then
 * calls bAllNetInfoReqClick(). That call returns only when the run is over, so the log, the
 * statistics block, the records file, the map records and the station flags are checked right
 * after it. The save test alone goes without the fixture: it puts a record into a bare Station and
 * compares the bytes of the merged file.
 */
#include "SurveyFixture.h"

#include "commands/Commands.h"
#include "survey/NetInfoFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The neighbourhood survey against the simulated network over a pseudo-terminal.
class TestSurvey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultNetworkSurveyedCompletely();
    void sharedKeyIsLogged();
    void popupRefusalEndsNoSurveyWait();
    void emptyReportStoresNothing();
    void routerFailingOnceIsRetriedAfterTheOthers();
    void routerNotInTheTableIsNotRetried();
    void silentCoordinatorIsTriedThreeTimes();
    void coordinatorInTheAddressTableIsKeptOnce();
    void stopDuringListWait();
    void busyGuardKeepsASecondRunOut();
    void saveMergesOneRecord_data();
    void saveMergesOneRecord();
};

namespace {
// A file that cannot be opened and an empty file both give an empty list, so a size of 0 does not
// prove that the file exists.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A closing newline makes split() yield one empty piece more: "a\nb\n" gives three pieces, of
    // which two are kept. Only that last piece is dropped; a blank line inside the file still
    // counts.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Both prefixes end right after "SN=", so a test can append a serial number, and " Попытка №2" for
// a repeat, to get the whole expected line. Counting lines with the prefix alone counts repeats
// too.
const QString kAskRouter = QStringLiteral("Сбор данных о сетевом окружении роутера SN=");
const QString kAskCoordinator = QStringLiteral("Сбор данных о сетевом окружении координатора SN=");
} // namespace

void TestSurvey::defaultNetworkSurveyedCompletely() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario()));
    fx.prompts.yes = true; // read the address table first
    fx.prompts.saveFile = fx.outFile();
    // The spy has to be in place before the click, because the whole run happens inside that call.
    QSignalSpy running(fx.survey.get(), &Survey::runningChanged);
    fx.survey->bAllNetInfoReqClick();

    QCOMPARE(running.size(), 2);
    // A flag left set here would block the next run; busyGuardKeepsASecondRunOut() shows that zzz
    // alone is enough for that.
    QVERIFY(!fx.station->fields().zzz);
    QVERIFY(!fx.station->fields().SurveyRunning);
    QVERIFY(fx.station->fields().s_list.isEmpty());
    QVERIFY(fx.survey->lastAllCollected());
    const QStringList all = fx.lines();
    QVERIFY(all.contains(QStringLiteral(" Считывание информации о роутерах, присутствующих в сети: "
                                        "3C 85 00 85 3E")));
    // The six are the routers; the coordinator has its own line and is not counted. The list is
    // compared whole, so an extra line for a second attempt or an unanswered node fails the test.
    QCOMPARE(fx.statistics(),
             QStringList({"Статистика:", "Координатор был опрошен", "Опросу подлежало 6",
                          "Опрошено  6", " С первой попытки 6"}));
    QVERIFY(all.contains(QStringLiteral("Процедура сбора информации завершена")));
    QCOMPARE(fx.linesStartingWith(kAskRouter).size(), 6);
    QVERIFY(all.contains(QStringLiteral("Данные о сетевом окружении координатора SN=100000000 :  "
                                        "были успешно собраны")));
    // One line per node: no router shares the coordinator's key.
    const QStringList file = fileLines(fx.outFile());
    QCOMPARE(file.size(), 7);
    // The key is the last eight digits of the serial number: 200000003 gives 00000003. The anchor
    // and the tab tie the match to the start of the line, since the same key also appears further
    // on in the lines of its neighbours.
    for (int n = 0; n <= 6; ++n)
        QCOMPARE(file.filter(QRegularExpression(QStringLiteral("^0000000%1\\t").arg(n))).size(), 1);
    QVERIFY(file.first().startsWith(QStringLiteral("00000000\t4\t00000001\t4097\t220\t17\t")));
    // The map keeps every node apart by its full serial number.
    QCOMPARE(fx.survey->mapRecords().size(), size_t(7));
}

void TestSurvey::sharedKeyIsLogged() {
    sim::Scenario net = SurveyFixture::defaultScenario();
    net.coordinator.sn = QStringLiteral("100000001"); // the key 00000001 of router 200000001
    SurveyFixture fx;
    QVERIFY(fx.start(net));
    fx.prompts.yes = true;
    fx.prompts.saveFile = fx.outFile();
    fx.survey->bAllNetInfoReqClick();
    // Seven nodes give six lines, because two of them share a key and the router's record takes
    // the place of the coordinator's. The map goes by the full serial number and still has seven.
    QCOMPARE(fileLines(fx.outFile()).size(), 6);
    QVERIFY(fx.lines().contains(
        QStringLiteral("Узлы SN=100000001 и SN=200000001 имеют одинаковый ключ записи 00000001: в "
                       "файле остается запись SN=200000001")));
    QCOMPARE(fx.survey->mapRecords().size(), size_t(7));
}

// A refused command from a popup, not waited for, before the run.
void TestSurvey::popupRefusalEndsNoSurveyWait() {
    sim::Scenario net = SurveyFixture::defaultScenario();
    // The one refusal is used up by the popup's command below, so the survey's own requests are
    // answered.
    net.coordinator.faults.nakFirst = 1;
    SurveyFixture fx;
    QVERIFY(fx.start(net));
    QVERIFY(Commands(*fx.station).DeviceIndControl_read());
    // The refusal must have arrived before the run starts. Only then does the survey begin with
    // CommandRejected already set, which it must not take for an answer to its own request.
    QTRY_VERIFY(fx.station->fields().CommandRejected);
    fx.prompts.yes = true;
    fx.survey->bAllNetInfoReqClick();
    // contains() on a string list compares whole lines, so the trailing space is part of the text
    // looked for.
    QVERIFY(!fx.lines().contains(QStringLiteral("истек таймаут ")));
    QCOMPARE(fx.linesStartingWith(kAskRouter).size(), 6);
    QVERIFY(fx.survey->lastAllCollected());
}

// A router without neighbours answers with the empty report.
void TestSurvey::emptyReportStoresNothing() {
    sim::Scenario net = SurveyFixture::defaultScenario();
    // The index counts from zero: routers[2] is SN=200000003. Only its own report becomes empty;
    // its neighbours may still name it, which is why the file is searched by the first field.
    net.routers[2].neighbours.clear();
    SurveyFixture fx;
    QVERIFY(fx.start(net));
    fx.prompts.yes = true;
    fx.prompts.saveFile = fx.outFile();
    fx.survey->bAllNetInfoReqClick();
    const QStringList file = fileLines(fx.outFile());
    QCOMPARE(file.size(), 6);
    QVERIFY(file.filter(QRegularExpression(QStringLiteral("^00000003\\t"))).isEmpty());
    QCOMPARE(file.filter(QRegularExpression(QStringLiteral("^00000002\\t"))).size(), 1);
    QStringList mapped;
    for (const MapInput::Record& r : fx.survey->mapRecords())
        mapped << r.sn;
    // The order is checked as well: the coordinator first, then the routers by serial number, with
    // 200000003 left out.
    QCOMPARE(mapped, QStringList({"100000000", "200000001", "200000002", "200000004", "200000005",
                                  "200000006"}));
}

void TestSurvey::routerFailingOnceIsRetriedAfterTheOthers() {
    sim::Scenario net = sim::GenerateNetwork(3, 5);
    // One refusal for SN=200000002: its first request fails and the repeat succeeds.
    net.routers[1].faults.nakFirst = 1;
    SurveyFixture fx;
    QVERIFY(fx.start(net));
    fx.prompts.yes = true;
    fx.survey->bAllNetInfoReqClick();
    // The repeat comes after 200000003 has had its turn, not straight after the refusal. A first
    // attempt carries no number in the log.
    QCOMPARE(fx.linesStartingWith(kAskRouter),
             QStringList({kAskRouter + "200000001", kAskRouter + "200000002",
                          kAskRouter + "200000003", kAskRouter + "200000002 Попытка №2"}));
    QCOMPARE(fx.statistics(),
             QStringList({"Статистика:", "Координатор был опрошен", "Опросу подлежало 3",
                          "Опрошено  3", " С первой попытки 2", " Со второй попытки 1"}));
}

void TestSurvey::routerNotInTheTableIsNotRetried() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario()));
    fx.prompts.yes = false; // survey the table as it stands
    // The default network has routers 200000001 to 200000006, so 999999999 is an entry no node
    // stands behind.
    fillAddressTable(*fx.station, {"200000003", "999999999", "200000004"});
    fx.survey->bAllNetInfoReqClick();
    // Three requests for three entries. Unlike a refusal, the answer that the router is absent is
    // final and earns no second attempt.
    QCOMPARE(fx.linesStartingWith(kAskRouter),
             QStringList(
                 {kAskRouter + "200000003", kAskRouter + "999999999", kAskRouter + "200000004"}));
    QVERIFY(fx.lines().contains(QStringLiteral("Данные о сетевом окружении роутера SN=999999999 : "
                                               "Указанный роутер отсутствует в таблице адресов")));
    // Three were to be surveyed and two were, so the third is named in the last line and
    // lastAllCollected() turns false.
    QCOMPARE(
        fx.statistics(),
        QStringList({"Статистика:", "Координатор был опрошен", "Опросу подлежало 3", "Опрошено  2",
                     " С первой попытки 2", " Не опрошены узлы :  SN=999999999"}));
    QVERIFY(!fx.survey->lastAllCollected());
}

void TestSurvey::silentCoordinatorIsTriedThreeTimes() {
    sim::Scenario net = SurveyFixture::defaultScenario();
    net.coordinator.faults.silent = true;
    SurveyFixture fx;
    QVERIFY(fx.start(net));
    fx.survey->bAllNetInfoReqClick();
    // The first attempt and two repeats, then the coordinator is given up.
    QCOMPARE(fx.linesStartingWith(kAskCoordinator),
             QStringList({kAskCoordinator + "100000000", kAskCoordinator + "100000000 Попытка №2",
                          kAskCoordinator + "100000000 Попытка №3"}));
    QVERIFY(fx.lines().contains(QStringLiteral("Нет данных в таблице адресов")));
    // With no address table there is nobody to ask, and the statistics end at the zero without a
    // line for collected nodes.
    QCOMPARE(fx.statistics(),
             QStringList({"Статистика:", "Координатор не был опрошен", "Опросу подлежало 0"}));
}

void TestSurvey::coordinatorInTheAddressTableIsKeptOnce() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario()));
    // The coordinator stands in the table like a router, so it is asked twice: once as the
    // coordinator and once in the router pass.
    fillAddressTable(*fx.station, {"100000000", "200000003"});
    fx.prompts.saveFile = fx.outFile();
    fx.survey->bAllNetInfoReqClick();
    QVERIFY(fx.lines().contains(kAskRouter + "100000000"));
    // mid(3, 1) picks the fourth statistics line. The count covers both table entries, the
    // coordinator's included.
    QCOMPARE(fx.statistics().mid(3, 1), QStringList({"Опрошено  2"}));
    const QStringList file = fileLines(fx.outFile());
    // Both reports of the coordinator have the key 00000000, so the later one replaces the earlier
    // and no third line appears.
    QCOMPARE(file.size(), 2);
    QVERIFY(file[0].startsWith(QStringLiteral("00000000\t4\t")));
    QVERIFY(file[1].startsWith(QStringLiteral("00000003\t0\t")));
}

// The stop lands while the coordinator's neighbour list is awaited.
void TestSurvey::stopDuringListWait() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario()));
    fx.prompts.yes = true;
    fx.prompts.saveFile = fx.outFile();
    // Sender and receiver live in one thread, so the lambda runs inside the logging call itself.
    // The stop is therefore requested while the survey is still in the middle of its request.
    QObject::connect(&fx.station->log(), &EventLog::lineAdded, fx.survey.get(),
                     [&fx](const QString& line) {
                         if (line.contains(QStringLiteral(" NetInfoReq:")))
                             fx.survey->BNetInfoStopClick();
                     });
    fx.survey->bAllNetInfoReqClick();
    const QStringList all = fx.lines();
    QVERIFY(all.contains(QStringLiteral("Принудительная остановка")));
    QVERIFY(!all.contains(QStringLiteral("Процедура сбора информации завершена")));
    QCOMPARE(fx.linesStartingWith(kAskRouter).size(), 0);
    // The address table was read before the stop, hence six to survey; none was reached, so all
    // six are listed as not surveyed.
    QCOMPARE(fx.statistics(),
             QStringList({"Статистика:", "Координатор не был опрошен", "Опросу подлежало 6",
                          "Опрошено  0",
                          " Не опрошены узлы :  SN=200000001 SN=200000002 SN=200000003 "
                          "SN=200000004 SN=200000005 SN=200000006"}));
    QVERIFY(!QFile::exists(fx.outFile())); // nothing was collected, so nothing is offered
    QVERIFY(!fx.station->fields().zzz);
    QVERIFY(!fx.station->fields().SurveyRunning);
}

void TestSurvey::busyGuardKeepsASecondRunOut() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario()));
    fx.station->fields().zzz = true; // another operation waits for its answer
    fx.survey->bAllNetInfoReqClick();
    // A refused run must log no start and must leave zzz as it found it: the flag belongs to the
    // other operation, which still waits on it.
    QVERIFY(fx.lines().filter(QStringLiteral("Запущена процедура")).isEmpty());
    QVERIFY(fx.station->fields().zzz);
}

void TestSurvey::saveMergesOneRecord_data() {
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("replaces its line only")
        << QByteArray("00000001\t0\ta\n00000002\t1\tb\n00000003\t0\tc\n") << "00000002\t5\tnew"
        << QByteArray("00000001\t0\ta\n00000002\t5\tnew\n00000003\t0\tc\n");
    // Only the first line with the key is replaced; a later duplicate stays as it is.
    QTest::newRow("first of two matches")
        << QByteArray("00000002\tx\n00000002\ty\n") << "00000002\tz"
        << QByteArray("00000002\tz\n00000002\ty\n");
    QTest::newRow("appended") << QByteArray("00000001\t0\ta\n") << "00000009\t0"
                              << QByteArray("00000001\t0\ta\n00000009\t0\n");
    // The line has seven characters, fewer than the eight of a key. It is left alone although the
    // record begins with the same text, and the record goes to the end.
    QTest::newRow("short line never matches")
        << QByteArray("0000000\n") << "0000000\t1" << QByteArray("0000000\n0000000\t1\n");
    QTest::newRow("no file") << QByteArray() << "00000004\t2" << QByteArray("00000004\t2\n");
}

void TestSurvey::saveMergesOneRecord() {
    QFETCH(QByteArray, before);
    QFETCH(QString, record);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.txt"));
    if (!before.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    ScriptedPrompts prompts;
    QStringList messages;
    prompts.messages = &messages;
    Station station(prompts);
    Survey survey(station);
    // NetInfoRecord is still empty, so the first save ends with a message and writes nothing.
    survey.bNetInfoSaveClick();
    QCOMPARE(messages, QStringList({"Нет данных"}));
    // The name is given without an extension while the result is read from records.txt, so this
    // also checks that the save adds ".txt".
    prompts.saveFile = dir.filePath(QStringLiteral("records")); // the default extension
    station.fields().NetInfoRecord = record;
    survey.bNetInfoSaveClick();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without the Text flag, so a line end other than a bare newline would show
    // up as a difference.
    QCOMPARE(file.readAll(), after);
}

// Needs no display, as only a QCoreApplication is created. The class with Q_OBJECT is defined in
// this .cpp, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSurvey)
#include "tst_survey.moc"
