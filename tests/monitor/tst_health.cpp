// The per-modem figures of bridged traffic, end to end: a client on a loopback socket, the
// program's serial port on the simulator's pseudo-terminal running the fault scenario.
#include "Bytes.h"
#include "SimOptions.h"
#include "Triggers.h"
#include "support/Promtool.h"
#include "support/SimLine.h"

#include "shell/Station.h"
#include "web/WebSite.h"

#include "support/FreePort.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Given to both the simulator and the station in init(). Scaling only one of them would change
// which replies come in time.
constexpr double kTimeScale = 0.5; // a 1 s reply timeout becomes 500 ms, the late router 1.5 s

// The meter address is the router's place in kFaultRouters counted from 1, so reordering that
// table changes the addresses in requests and in the expected metrics. An unknown serial number
// gives -1, which readRequest() would turn into address 255.
int meterOf(const char* sn) {
    for (int i = 0; i < int(std::size(kFaultRouters)); ++i)
        if (qstrcmp(kFaultRouters[i], sn) == 0) return i + 1;
    return -1;
}

// The status stays 0 when no HTTP response came, for example when the connection was refused or
// the time ran out.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// Makes the request look synchronous by running a local event loop until the reply is finished or
// 10 s have passed. Other objects of this thread go on working meanwhile, which a blocking wait
// would prevent.
HttpAnswer httpGet(const QString& url) {
    QNetworkAccessManager manager;
    // Declared after the manager so that it is deleted first: the manager is the reply's parent
    // and would otherwise delete it before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as its context the timer goes away together with it, so it cannot fire into a
    // loop that no longer exists.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// A Modbus RTU request: meter address, function 3 (read holding registers), first register 0, one
// register, then the CRC.
QByteArray readRequest(int meter) {
    return sim::WithModbusCrc(sim::Bytes({quint8(meter), 0x03}) + sim::Word(0) + sim::Word(1));
}
} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every row
// gets its own simulator and station and its counts start from zero.
class TestHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void outcomesCounted_data();
    void outcomesCounted();
    void healthyRepliesTimed();
    void silentRouterStopsAnswering();
    void droppedFramesCounted_data();
    void droppedFramesCounted();
    void metricsScraped();
    void metricsRefusedOutsideAllowList();
    void prometheusQueriesPolledMeter();

private:
    // Asks the meter `count` times, each once the previous request has an outcome.
    void poll(const char* sn, int count);
    const ModemFigures* figures(const char* sn) const;
    QString state(const char* sn) const;
    QString metricsUrl(const char* path = "/metrics") const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(station_->web()->port())
            .arg(QLatin1String(path));
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimLine> line_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<QTcpSocket> client_;
};

void TestHealth::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QString error;
    std::optional<sim::Scenario> scenario = FaultScenario(&error);
    QVERIFY2(scenario, qPrintable(error));
    // Set here and not left to the scenario, because the "refusing" row counts on it: of 6
    // requests the third and the sixth are refused.
    for (sim::Router& router : scenario->routers)
        if (router.sn == QLatin1String(sim::triggers::kNak)) router.faults.nakEvery = 3;
    sim::SimSettings settings;
    settings.timeScale = kTimeScale;
    line_ = std::make_unique<SimLine>(*scenario, settings, dir_->filePath(QStringLiteral("ttyRF")));
    // The pseudo-terminal is opened before the station starts, since the station's serial port is
    // on it.
    QVERIFY2(line_->pty.open(&error), qPrintable(error));

    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    station_->setTimeScale(kTimeScale);
    Settings& s = station_->settings();
    // Comes before the assignments below, so that it cannot overwrite the timeout and the port set
    // for the test.
    line_->configure(s);
    // A reply counts as late within one more reply timeout: the late router's 1.5 s needs 1 s.
    s.eReplyTimeout = QByteArrayView(QTest::currentDataTag()) == "late" ? 2 : 1;
    s.WebPort = freePort();
    station_->table().setRows(FaultRouterRows());
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    client_ = std::make_unique<QTcpSocket>();
    client_->connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
    QVERIFY(client_->waitForConnected(3000));
    // waitForConnected() returns once the system has made the connection, which can be before the
    // server has accepted it. This wait lets the event loop run until the bridge has the client.
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
}

// Takes things down from the outside in: the client, then the station with its serial port, then
// the simulator, and last the directory that holds the terminal's path. prompts_ stays until the
// next init() replaces it, when the station is gone.
void TestHealth::cleanup() {
    client_.reset();
    station_.reset();
    line_.reset();
    dir_.reset();
}

// Null while the station has no record for this serial number. Otherwise it points at the live
// record and not at a snapshot, so a kept pointer shows later counts, as outcomesCounted() needs
// when it waits for the late reply.
const ModemFigures* TestHealth::figures(const char* sn) const {
    for (const ModemFigures& m : station_->stats().modems())
        if (m.sn == QLatin1String(sn)) return &m;
    return nullptr;
}

// Without a record the text is empty, which matches none of the expected states.
QString TestHealth::state(const char* sn) const {
    const ModemFigures* m = figures(sn);
    return m ? ModemStateText(m->state(station_->stats().settings)) : QString();
}

// An outcome is a reply in time, a time-out or a failed delivery. Late replies are left out, since
// their request has already counted as a time-out; a test that needs one has to wait for it
// itself. A wait that fails leaves only this function: the calling test is marked failed but runs
// on.
void TestHealth::poll(const char* sn, int count) {
    const auto outcomes = [this, sn] {
        const ModemFigures* m = figures(sn);
        return m ? m->replies + m->timeouts + m->undelivered : 0;
    };
    for (int i = 0; i < count; ++i) {
        // Taken before the write, so that an outcome arriving quickly is still seen as a change. A
        // missing record counts as 0, which lets the first request to a router work the same way.
        const quint64 before = outcomes();
        client_->write(readRequest(meterOf(sn)));
        QTRY_VERIFY_WITH_TIMEOUT(outcomes() > before, 10000);
    }
}

// What a run of requests to one router leaves in its figures, and the state they give.
void TestHealth::outcomesCounted_data() {
    QTest::addColumn<QString>("router");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<int>("undelivered"); // ended at once by a failed delivery
    QTest::addColumn<int>("late");        // came within one more reply timeout
    QTest::addColumn<QString>("state");
    QTest::newRow("healthy") << QString(sim::triggers::kHealthy) << 4 << 4 << 0 << 0 << 0
                             << "норма";
    // Five time-outs in a row are the least that gives "не отвечает" (not answering);
    // silentRouterStopsAnswering() shows that four give only "нестабилен" (unstable).
    QTest::newRow("silent") << QString(sim::triggers::kSilent) << 5 << 0 << 5 << 0 << 0
                            << "не отвечает";
    // Every third request refused by its router.
    QTest::newRow("refusing") << QString(sim::triggers::kNak) << 6 << 4 << 0 << 2 << 0
                              << "нестабилен";
    // One request counts twice here, as a time-out and as a late reply. The row's name also
    // matters: init() looks for "late" to set a timeout of 2, scaled to 1 s, so the reply at 1.5 s
    // falls between 1 s and 2 s.
    QTest::newRow("late") << QString(sim::triggers::kLate) << 1 << 0 << 1 << 0 << 1 << "нестабилен";
}

void TestHealth::outcomesCounted() {
    QFETCH(QString, router);
    QFETCH(int, polls);
    QFETCH(int, replies);
    QFETCH(int, timeouts);
    QFETCH(int, undelivered);
    QFETCH(int, late);
    QFETCH(QString, state);
    // Keeps the Latin-1 bytes alive for the pointers taken from it below.
    const QByteArray sn = router.toLatin1();
    poll(sn.constData(), polls);
    const ModemFigures* m = figures(sn.constData());
    QVERIFY(m);
    // poll() has returned at the time-out, before the late reply is there, so this figure is
    // waited for while the others are compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(m->lateReplies, quint64(late), 10000);
    QCOMPARE(m->requests, quint64(polls));
    QCOMPARE(m->replies, quint64(replies));
    QCOMPARE(m->timeouts, quint64(timeouts));
    QCOMPARE(m->undelivered, quint64(undelivered));
    QCOMPARE(m->strayReplies, quint64(0));
    // The fetched variable hides the method of the same name, hence this->.
    QCOMPARE(this->state(sn.constData()), state);
}

void TestHealth::healthyRepliesTimed() {
    poll(sim::triggers::kHealthy, 4);
    const ModemFigures* m = figures(sim::triggers::kHealthy);
    QVERIFY(m->bytesOut > 0 && m->bytesIn > 0);
    // The simulated meter takes its time: the reply time cannot be shorter.
    QVERIFY2(m->medianReplyMs() >= 20, qPrintable(QString::number(m->medianReplyMs())));
    QVERIFY(m->p95ReplyMs() >= m->medianReplyMs());
    QVERIFY(m->lastRequestAt > 0 && m->lastReplyAt >= m->lastRequestAt);
}

// Four time-outs make a modem unstable, the fifth not answering; the router beside it stays
// well, and a reset forgets it all.
void TestHealth::silentRouterStopsAnswering() {
    poll(sim::triggers::kSilent, 4);
    QCOMPARE(state(sim::triggers::kSilent), QStringLiteral("нестабилен"));
    poll(sim::triggers::kSilent, 1);
    QCOMPARE(state(sim::triggers::kSilent), QStringLiteral("не отвечает"));
    poll(sim::triggers::kHealthy, 1);
    QCOMPARE(state(sim::triggers::kHealthy), QStringLiteral("норма"));
    // The record itself survives the reset with its counters at zero, which is why figures() can
    // be dereferenced right after it.
    station_->stats().reset();
    QCOMPARE(figures(sim::triggers::kSilent)->timeouts, quint64(0));
    QCOMPARE(state(sim::triggers::kSilent), QStringLiteral("норма"));
}

void TestHealth::droppedFramesCounted_data() {
    QTest::addColumn<QString>("router");
    QTest::addColumn<int>("cause"); // 0 check byte, 1 end marker
    // Two frames are the confirmation and the reply. With a broken end marker the reply is not
    // counted, which leaves the confirmation alone.
    QTest::addColumn<int>("framesIn");
    QTest::addColumn<int>("replies");
    // A wrong check byte is counted and said ("crc error"), and the frame is still taken: the
    // meter's reply inside carries a check of its own for the client.
    QTest::newRow("check byte") << QString(sim::triggers::kCorruptCheck) << 0 << 2 << 1;
    // A frame whose end marker is not in place is dropped: the request times out.
    QTest::newRow("end marker") << QString(sim::triggers::kBreakEnd) << 1 << 1 << 0;
}

// The request goes out as one frame, the coordinator's confirmation comes back whole, and the
// router's reply carries the fault.
void TestHealth::droppedFramesCounted() {
    QFETCH(QString, router);
    QFETCH(int, cause);
    QFETCH(int, framesIn);
    QFETCH(int, replies);
    // A reference to the live counters; the copy below it is the state before the poll. Frames are
    // compared as differences, the fault counters and port openings as totals since the start.
    const LinkCounters& counters = station_->global().counters;
    const LinkCounters before = counters;
    poll(qPrintable(router), 1);
    QCOMPARE(figures(qPrintable(router))->replies, quint64(replies));
    // One request ends either in a reply or in a time-out, so the two figures add up to 1.
    QCOMPARE(figures(qPrintable(router))->timeouts, quint64(1 - replies));
    QCOMPARE(cause == 0 ? counters.badCheck : counters.badEnd, quint64(1));
    QCOMPARE(cause == 0 ? counters.badEnd : counters.badCheck, quint64(0));
    QCOMPARE(counters.framesOut - before.framesOut, quint64(1));
    QCOMPARE(counters.framesIn - before.framesIn, quint64(framesIn));
    // Still the one opening from the start: a damaged frame does not make the station reopen its
    // port.
    QCOMPARE(counters.portOpens, quint64(1));
}

void TestHealth::metricsScraped() {
    poll(sim::triggers::kHealthy, 2);
    poll(sim::triggers::kSilent, 5);
    QVERIFY(station_->web());
    const HttpAnswer answer = httpGet(metricsUrl());
    QCOMPARE(answer.status, 200);
    const QByteArray& body = answer.body;
    // Each entry is looked for anywhere in the body. Those cut off before the value, such as
    // rfdaemon_request_bytes_total, only require the series to be present, as its value is not
    // fixed by the test.
    for (const char* line :
         {"# TYPE rfdaemon_requests_total counter",
          "rfdaemon_replies_total{sn=\"200000001\",address=\"1\"} 2",
          "rfdaemon_timeouts_total{sn=\"300000001\",address=\"2\"} 5",
          "rfdaemon_modem_not_answering{sn=\"300000001\",address=\"2\"} 1",
          "rfdaemon_modem_not_answering{sn=\"200000001\",address=\"1\"} 0",
          "# TYPE rfdaemon_meter_reply_seconds summary",
          "rfdaemon_meter_reply_seconds_count{sn=\"200000001\",address=\"1\"} 2",
          "rfdaemon_meter_reply_seconds_count{sn=\"300000001\",address=\"2\"} 0",
          "# TYPE rfdaemon_reply_seconds histogram", "rfdaemon_reply_seconds_bucket{le=\"+Inf\"} 2",
          "rfdaemon_timeouts_total{sn=\"300000001\",address=\"2\"} 5",
          "rfdaemon_meters{state=\"normal\"} 1", "rfdaemon_meters{state=\"not_answering\"} 1",
          "rfdaemon_request_bytes_total ", "rfdaemon_link_up 1",
          "rfdaemon_survey_last_timestamp_seconds 0",
          "rfdaemon_connections_open{server=\"primary\"",
          "rfdaemon_link_frames_dropped_total{cause=\"check_byte\"} 0"})
        QVERIFY2(body.contains(line), line);
    // Per modem at most ten series, so that thousands of meters stay a light scrape.
    for (const char* sn : {"200000001", "300000001"})
        QVERIFY2(body.count("{sn=\"" + QByteArray(sn) + '"') <= 10, sn);
    const QString problems = PromtoolProblems(body);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QCOMPARE(httpGet(metricsUrl("/other")).status, 404);
}

void TestHealth::metricsRefusedOutsideAllowList() {
    // Stopped first so that the new allow list and gateway port are in place when AStart() runs
    // again. The test connects from the loopback address, which is not on the list.
    station_->AStop();
    station_->settings().AllowedClients = QStringLiteral("192.0.2.1");
    const quint16 gatewayPort = freePort();
    station_->settings().ModbusTcpPort = gatewayPort;
    station_->AStart();
    QVERIFY(station_->web());
    const HttpAnswer answer = httpGet(metricsUrl());
    QCOMPARE(answer.status, 403);
    QVERIFY(!answer.body.contains("rfdaemon_"));
    QCOMPARE(station_->web()->http().refused(), quint64(1));

    // The gateway's refusals are its own, not the primary server's.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, gatewayPort);
    // connectToHost() leaves the unconnected state at once, so being back in it means the
    // connection has ended; the counter below shows that the gateway refused it.
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    // Taken directly from the station, because over HTTP this client gets only the 403.
    const QByteArray body = station_->metricsBody();
    for (const char* line :
         {"rfdaemon_connections_refused_total{server=\"modbus\",cause=\"not_allowed\"} 1",
          "rfdaemon_connections_refused_total{server=\"primary\",cause=\"not_allowed\"} 0",
          "rfdaemon_connections_open{server=\"modbus\",port=\""})
        QVERIFY2(body.contains(line), line);
}

// A real Prometheus scrapes the endpoint every second and answers a query for the polled meter.
void TestHealth::prometheusQueriesPolledMeter() {
    poll(sim::triggers::kHealthy, 3);
    // Declared before the process, so on an early return the process is destroyed, and thereby
    // killed, before its data directory is removed.
    QTemporaryDir dir;
    const quint16 port = freePort();
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                "scrape_configs:\n  - job_name: rfdaemon\n    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(station_->web()->port())
                     .toUtf8());
    // Writes the buffered text out, so that Prometheus finds the whole configuration when it
    // starts.
    config.close();
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(QStringLiteral("prometheus"),
                     {QStringLiteral("--config.file=") + config.fileName(),
                      QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
    QVERIFY(prometheus.waitForStarted(10000));
    // The braces, quotes and equals sign of the query have to be percent-encoded to pass as one
    // URL parameter.
    const QString query = QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=").arg(port) +
                          QString::fromLatin1(QUrl::toPercentEncoding(
                              QStringLiteral("rfdaemon_replies_total{sn=\"200000001\"}")));
    QString value;
    // The result is empty until a first scrape has been stored, and also when the answer is no
    // JSON, so both mean "ask again". A sample is a pair of time and value, with the value as a
    // string at index 1.
    const auto answered = [&] {
        const HttpAnswer answer = httpGet(query);
        const QJsonArray result = QJsonDocument::fromJson(answer.body)["data"]["result"].toArray();
        if (result.isEmpty()) return false;
        value = result[0]["value"][1].toString();
        return true;
    };
    // Scrapes are served by this same process, so the wait has to keep the event loop turning.
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 60000);
    QCOMPARE(value, QStringLiteral("3"));
    prometheus.terminate();
    if (!prometheus.waitForFinished(10000)) prometheus.kill();
}

QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
