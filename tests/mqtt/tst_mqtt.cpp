// Publishing to MQTT: the pieces on bytes, then the station against a real mosquitto started on
// a free loopback port, with the simulator behind a pseudo-terminal.
#include "Broker.h"
#include "Bytes.h"
#include "SimOptions.h"
#include "SurveyFixture.h"
#include "Triggers.h"
#include "base/FileBytes.h"
#include "support/Promtool.h"
#include "support/SimLine.h"

#include "inbound/inmessages.h"
#include "mqtt/MqttClient.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttOutbox.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttPublisher.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/SurveyWatch.h"
#include "survey/SurveyComparison.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

// This name takes 1.5 s to look up, as behind a slow DNS server; the program's own lookups and
// the MQTT library's come here first.
static std::atomic<int> slowLookups{0};
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, "slow-resolver.test") == 0) {
        ++slowLookups;
        usleep(1500000);
        node = "127.0.0.1";
    }
    return real(node, service, hints, res);
}

namespace {
constexpr double kTimeScale = 0.2; // pauses between attempts: 200 ms, 400 ms, ...
const QString kSite = QStringLiteral("site14");
const QString kPrefix = QStringLiteral("rfdaemon/site14");

QJsonObject json(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

// The payload of a "topic payload" line from the subscriber.
QJsonObject payloadOf(const QString& line) {
    return json(line.section(u' ', 1).toUtf8());
}

QByteArray frame(quint8 type, const QByteArray& body) {
    QByteArray bytes{"\x3C"};
    bytes.append(char(type)).append(char(body.size())).append(body);
    quint8 check = type ^ quint8(body.size());
    for (char c : body)
        check ^= quint8(c);
    return bytes.append(char(check)).append('\x3E');
}

QByteArray readRequest(int meter) {
    return sim::WithModbusCrc(sim::Bytes({quint8(meter), 0x03}) + sim::Word(0) + sim::Word(1));
}

// A station on the fault scenario with a client connected, publishing to `url`.
struct Site {
    QTemporaryDir dir;
    std::unique_ptr<SimLine> line;
    ScriptedPrompts prompts;
    std::unique_ptr<Station> station;
    std::unique_ptr<QTcpSocket> client;

    bool start(const QString& url, const std::function<void(sim::Scenario&)>& adjust = {},
               const std::function<void(Settings&)>& settings = {}) {
        QString error;
        std::optional<sim::Scenario> scenario = FaultScenario(&error);
        if (!scenario) return false;
        if (adjust) adjust(*scenario);
        sim::SimSettings simSettings;
        simSettings.timeScale = 0.05;
        line = std::make_unique<SimLine>(*scenario, simSettings,
                                         dir.filePath(QStringLiteral("ttyRF")));
        if (!line->pty.open(&error)) return false;
        station = std::make_unique<Station>(prompts);
        station->setTimeScale(kTimeScale);
        Settings& s = station->settings();
        line->configure(s);
        s.eReplyTimeout = 1;
        s.cbOnePerModem = true;
        s.ModbusTcpPort = 0;
        s.MqttUrl = url;
        s.MqttSite = kSite;
        if (settings) settings(s);
        station->table().setRows(FaultRouterRows());
        station->AStart();
        if (!station->fields().b_start) return false;
        client = std::make_unique<QTcpSocket>();
        client->connectToHost(QHostAddress::LocalHost, station->bridge().Srv()->port());
        return client->waitForConnected(3000);
    }

    // Asks meter `meter` once and waits for the reply or the time-out; whether it replied.
    bool ask(int meter) {
        const auto outcomes = [this] {
            quint64 n = 0;
            for (const ModemFigures& m : station->stats().modems())
                n += m.replies + m.timeouts;
            return n;
        };
        const quint64 before = outcomes();
        const qint64 got = client->bytesAvailable();
        client->write(readRequest(meter));
        QDeadlineTimer deadline(10000);
        while (outcomes() == before && !deadline.hasExpired())
            QTest::qWait(5);
        const bool replied = client->bytesAvailable() > got || client->waitForReadyRead(100);
        client->readAll();
        return replied;
    }

    QStringList log() const { return station->log().lines(); }
    int logCount(const QString& part) const {
        int n = 0;
        for (const QString& line : log())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
};
} // namespace

class TestMqtt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // No connect thread is left inside the library when the process ends.
    void cleanupTestCase() { QVERIFY(MqttClient::waitForConnectThreads(10000)); }
    void urls_data();
    void urls();
    void credentials_data();
    void credentials();
    void topicLevels();
    void optionAndSettings();
    void outboxOrderAndBound();
    void outboxRequeue();
    void eventPayloads_data();
    void eventPayloads();

    void statusOnlineThenOfflineOnStop();
    void lastWillWhenKilled();
    void joinOnEvents();
    void silentMeterRetained();
    void surveyPublished();
    void brokerRestartDrainsInOrder();
    void retainedStateAfterBrokerForgot();
    void refusedCredentialsOnce();
    void absentBrokerDelaysNothing();
    void slowBrokerNameDelaysNothing();
    void tlsCheckedAgainstCa();
};

void TestMqtt::urls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("plain") << "mqtt://broker.example" << true << false << "broker.example" << 1883;
    QTest::newRow("tls") << "mqtts://broker.example" << true << true << "broker.example" << 8883;
    QTest::newRow("port") << "mqtt://10.0.0.5:11883" << true << false << "10.0.0.5" << 11883;
    QTest::newRow("upper") << "MQTTS://h:9" << true << true << "h" << 9;
    QTest::newRow("slash") << "mqtt://h/" << true << false << "h" << 1883;
    QTest::newRow("http") << "http://h" << false << false << "" << 0;
    QTest::newRow("no host") << "mqtt://" << false << false << "" << 0;
    QTest::newRow("path") << "mqtt://h/topic" << false << false << "" << 0;
    QTest::newRow("password") << "mqtt://u:hunter2@h" << false << false << "" << 0;
    QTest::newRow("garbage") << "::" << false << false << "" << 0;
}

void TestMqtt::urls() {
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QString error;
    const std::optional<MqttEndpoint> endpoint = ParseMqttUrl(url, &error);
    QCOMPARE(endpoint.has_value(), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(QStringLiteral("hunter2")));
        return;
    }
    QTEST(endpoint->tls, "tls");
    QTEST(endpoint->host, "host");
    QTEST(endpoint->port, "port");
}

void TestMqtt::credentials_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("two lines") << QByteArray("site14\ns3cret\n") << true << QByteArray("site14")
                               << QByteArray("s3cret");
    QTest::newRow("crlf") << QByteArray("site14\r\ns3 cret\r\n") << true << QByteArray("site14")
                          << QByteArray("s3 cret");
    QTest::newRow("no password") << QByteArray("site14") << true << QByteArray("site14")
                                 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
}

void TestMqtt::credentials() {
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mqtt.cred"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QString error;
    const std::optional<MqttCredentials> read = ReadMqttCredentials(path, &error);
    QCOMPARE(read.has_value(), ok);
    if (!ok) {
        QVERIFY(error.contains(path));
        return;
    }
    QTEST(read->user, "user");
    QTEST(read->password, "password");
    QVERIFY(!ReadMqttCredentials(dir.filePath(QStringLiteral("missing")), &error));
    QVERIFY(error.contains(QStringLiteral("missing")));
}

void TestMqtt::topicLevels() {
    QCOMPARE(TopicLevel(QStringLiteral("300000001")), QStringLiteral("300000001"));
    QCOMPARE(TopicLevel(QStringLiteral("a/b+c#d")), QStringLiteral("a_b_c_d"));
    QCOMPARE(TopicLevel(QString::fromLatin1("x\x01y", 3)), QStringLiteral("x_y"));
    QCOMPARE(TopicLevel(QString()), QStringLiteral("_"));
    Settings s;
    s.MqttUrl = QStringLiteral("mqtt://h");
    s.MqttSite = QStringLiteral("north/+");
    QString error;
    const std::optional<MqttConfig> config = MqttConfigFrom(s, &error);
    QVERIFY(config);
    QCOMPARE(config->prefix, QStringLiteral("rfdaemon/north__"));
    QCOMPARE(config->clientId, QStringLiteral("rfdaemon-north__"));
    s.MqttPrefix = QStringLiteral("utility/#");
    QVERIFY(!MqttConfigFrom(s, &error));
    QVERIFY(!error.isEmpty());
    s.MqttUrl.clear();
    QVERIFY(!MqttConfigFrom(s, &error));
    QVERIFY(error.isEmpty());
}

void TestMqtt::optionAndSettings() {
    const auto parse = [](const QStringList& options) {
        return ParseCommandLine(QStringList{QStringLiteral("rf-daemon")} + options);
    };
    CommandLine line = parse({"--headless", "--mqtt", "mqtts://broker.example:8883"});
    QVERIFY(line.error.isEmpty());
    Settings s;
    line.applyTo(s);
    QCOMPARE(s.MqttUrl, QStringLiteral("mqtts://broker.example:8883"));
    line = parse({"--mqtt", "mqtt://site14:hunter2@broker.example"});
    QVERIFY(line.error.startsWith(QStringLiteral("--mqtt: ")));
    QVERIFY(!line.error.contains(QStringLiteral("hunter2")));
    QVERIFY(!parse({"--mqtt", "tcp://broker"}).error.isEmpty());
    // The settings file: what reads is taken, a limit out of range keeps its default.
    ScriptedPrompts prompts;
    Station station(prompts);
    const QHash<QString, QVariant> stored{
        {QStringLiteral("MqttUrl"), QStringLiteral("mqtt://10.1.1.1")},
        {QStringLiteral("MqttSite"), kSite},
        {QStringLiteral("MqttCredentialsFile"), QStringLiteral("/etc/rf/mqtt.cred")},
        {QStringLiteral("MqttOutboxLimit"), 0}};
    station.ApplyStoredSettings(
        [&stored](QLatin1String key) { return stored.value(QString(key)); });
    QCOMPARE(station.settings().MqttUrl, QStringLiteral("mqtt://10.1.1.1"));
    QCOMPARE(station.settings().MqttSite, kSite);
    QCOMPARE(station.settings().MqttCredentialsFile, QStringLiteral("/etc/rf/mqtt.cred"));
    QCOMPARE(station.settings().MqttOutboxLimit, Settings().MqttOutboxLimit);
}

void TestMqtt::outboxOrderAndBound() {
    MqttOutbox box(3);
    box.add({QStringLiteral("e"), "1", false});
    box.add({QStringLiteral("m/1"), "a", true});
    box.add({QStringLiteral("e"), "2", false});
    // A newer state of a waiting retained topic takes its place; nothing grows.
    box.add({QStringLiteral("m/1"), "b", true});
    QCOMPARE(box.size(), 3);
    box.add({QStringLiteral("e"), "3", false});
    QCOMPARE(box.size(), 3);
    QCOMPARE(box.dropped(), quint64(1));
    QStringList order;
    int mid = 1;
    while (const MqttMessage* next = box.next()) {
        order << QString::fromUtf8(next->payload);
        box.handed(mid++);
    }
    QCOMPARE(order, (QStringList{"b", "2", "3"}));
    // A handed retained message is not replaced: the newer one queues behind it.
    box.add({QStringLiteral("m/1"), "c", true});
    QCOMPARE(box.size(), 3); // "b" went to make room
    QVERIFY(box.acknowledged(2));
    QVERIFY(box.acknowledged(3));
    QVERIFY(!box.acknowledged(1)); // it was dropped
    QCOMPARE(box.size(), 1);
    QCOMPARE(QString::fromUtf8(box.next()->payload), QStringLiteral("c"));
}

void TestMqtt::outboxRequeue() {
    MqttOutbox box(100);
    for (int i = 0; i < 5; ++i)
        box.add({QStringLiteral("e"), QByteArray::number(i), false});
    for (int mid = 10; mid < 14; ++mid)
        box.handed(mid);
    QVERIFY(box.acknowledged(10));
    QVERIFY(box.acknowledged(12)); // out of order: 11 still holds the front
    QCOMPARE(box.size(), 4);
    box.requeue();
    QCOMPARE(box.inFlight(), 0);
    QStringList order;
    int mid = 20;
    while (const MqttMessage* next = box.next()) {
        order << QString::fromUtf8(next->payload);
        box.handed(mid++);
    }
    QCOMPARE(order, (QStringList{"1", "2", "3", "4"}));
    QVERIFY(!box.acknowledged(11)); // an acknowledgement of the old connection
}

void TestMqtt::eventPayloads_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("text");
    const QByteArray sn = "300000001";
    QTest::newRow("join") << frame(0xC3, sn + QByteArray(8, '\x11') + QByteArray(8, '\0') +
                                             QByteArray::fromHex("12340000"))
                          << int(TState::cNEW_DEVICE) << "join"
                          << "300000001"
                          << "";
    QTest::newRow("leave") << frame(0xCA, "\x05" + sn + "\x02") << int(TState::cNET_LEAVE_CONFIRM)
                           << "leave"
                           << "300000001"
                           << "Aсинхронный признак успешного выполнения";
    QTest::newRow("start") << frame(0x4D, "\x08") << int(TState::cDEVICE_START) << "start"
                           << ""
                           << "перезапуск при отсутствии ответа от координатора";
    QTest::newRow("state error") << frame(0x4B, "\x41") << int(TState::cSTATE_ERROR)
                                 << "state_error"
                                 << ""
                                 << "команда не может быть выполнена";
    QTest::newRow("unknown code") << frame(0x4D, "\x03") << int(TState::cDEVICE_START) << "start"
                                  << ""
                                  << "";
    // Bridged traffic is no network event.
    QTest::newRow("data confirm") << frame(0xC1, "\x05" + sn + "\x01")
                                  << int(TState::cDATA_SEND_CONFIRM) << ""
                                  << ""
                                  << "";
}

void TestMqtt::eventPayloads() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(QString, event);
    Message msg(bytes, 1, 2);
    QVERIFY(msg.takeBody(msg.L()));
    const std::optional<QByteArray> payload = EventPayload(kSite, TState(state), msg, 1000);
    QCOMPARE(payload.has_value(), !event.isEmpty());
    if (!payload) return;
    const QJsonObject o = json(*payload);
    QCOMPARE(o[u"schema"].toInt(), kMqttSchema);
    QCOMPARE(o[u"site"].toString(), kSite);
    QCOMPARE(o[u"time"].toString(), QStringLiteral("1970-01-01T00:00:01.000Z"));
    QCOMPARE(o[u"event"].toString(), event);
    QTEST(o[u"sn"].toString(), "sn");
    QTEST(o[u"text"].toString(), "text");
    if (event == u"join") {
        QCOMPARE(o[u"mac"].toString(), QStringLiteral("1111111111111111"));
        QCOMPARE(o[u"network_address"].toString(), QStringLiteral("1234"));
        QCOMPARE(o[u"parent_address"].toString(), QStringLiteral("0000"));
    }
}

void TestMqtt::statusOnlineThenOfflineOnStop() {
    Broker broker;
    QVERIFY(broker.start());
    Subscriber status(broker, kPrefix + QStringLiteral("/status"));
    QVERIFY(status.waitSubscribed());
    Site site;
    QVERIFY(site.start(broker.url()));
    QTRY_VERIFY_WITH_TIMEOUT(site.station->mqtt()->isConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status.messages().size(), 1, 10000);
    const QJsonObject online = payloadOf(status.messages().last());
    QCOMPARE(online[u"status"].toString(), QStringLiteral("online"));
    QCOMPARE(online[u"site"].toString(), kSite);
    QVERIFY(!online[u"time"].toString().isEmpty());
    QCOMPARE(json(RetainedOn(broker, kPrefix + QStringLiteral("/link")))[u"state"].toString(),
             QStringLiteral("open"));
    site.line.reset(); // the serial adapter is pulled
    QTRY_VERIFY_WITH_TIMEOUT(site.station->waitingForPort(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        json(RetainedOn(broker, kPrefix + QStringLiteral("/link")))[u"state"].toString(),
        QStringLiteral("waiting_for_port"), 10000);
    site.station->AStop();
    QTRY_COMPARE_WITH_TIMEOUT(
        json(RetainedOn(broker, kPrefix + QStringLiteral("/link")))[u"state"].toString(),
        QStringLiteral("closed"), 10000);
    // The clean stop says "offline" itself.
    site.station.reset();
    QTRY_COMPARE_WITH_TIMEOUT(status.messages().size(), 2, 10000);
    const QJsonObject offline = payloadOf(status.messages().last());
    QCOMPARE(offline[u"status"].toString(), QStringLiteral("offline"));
    QVERIFY(offline.contains(u"time")); // the last will has none
}

void TestMqtt::lastWillWhenKilled() {
    Broker broker;
    QVERIFY(broker.start());
    Subscriber status(broker, QStringLiteral("rfdaemon/+/status"));
    QVERIFY(status.waitSubscribed());
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral(RF_DAEMON_PATH),
                 {"--headless", "--settings-dir", broker.path(), "--link", "tcp", "--tcp-port",
                  QString::number(freePort()), "--tcp2-port", QString::number(freePort()),
                  "--modbus-port", "0", "--bind", "127.0.0.1", "--no-net-start", "--mqtt",
                  broker.url()});
    QVERIFY(daemon.waitForStarted(5000));
    // The site's name comes from the settings file.
    QTRY_COMPARE_WITH_TIMEOUT(status.messages().size(), 1, 15000);
    QVERIFY(status.messages().last().startsWith(QStringLiteral("rfdaemon/")));
    QCOMPARE(payloadOf(status.messages().last())[u"status"].toString(), QStringLiteral("online"));
    ::kill(pid_t(daemon.processId()), SIGKILL);
    QVERIFY(daemon.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(status.messages().size(), 2, 15000);
    const QJsonObject will = payloadOf(status.messages().last());
    QCOMPARE(will[u"status"].toString(), QStringLiteral("offline"));
    QVERIFY(!will.contains(u"time"));
}

void TestMqtt::joinOnEvents() {
    Broker broker;
    QVERIFY(broker.start());
    Subscriber events(broker, kPrefix + QStringLiteral("/events"));
    QVERIFY(events.waitSubscribed());
    Site site;
    // A network not yet formed: forming it at start makes its routers join.
    QVERIFY(site.start(
        broker.url(), [](sim::Scenario& s) { s.formed = false; },
        [](Settings& s) { s.cbNetStart = true; }));
    const auto joined = [&events] {
        QStringList sns;
        for (const QString& line : events.messages())
            if (payloadOf(line)[u"event"].toString() == u"join")
                sns << payloadOf(line)[u"sn"].toString();
        return sns;
    };
    QTRY_VERIFY_WITH_TIMEOUT(joined().contains(QLatin1String(sim::triggers::kHealthy)), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(joined().size(), int(std::size(kFaultRouters)), 15000);
    bool formed = false;
    for (const QString& line : events.messages())
        formed = formed || payloadOf(line)[u"event"].toString() == u"net_start";
    QVERIFY(formed);
}

void TestMqtt::silentMeterRetained() {
    Broker broker;
    QVERIFY(broker.start());
    Site site;
    QVERIFY(site.start(broker.url()));
    QTRY_VERIFY_WITH_TIMEOUT(site.station->mqtt()->isConnected(), 10000);
    QVERIFY(site.ask(1));
    const QString silent = kPrefix + QStringLiteral("/meters/") + sim::triggers::kSilent;
    for (int i = 0; i < site.station->stats().settings.silentRequests; ++i)
        QVERIFY(!site.ask(2));
    QTRY_COMPARE_WITH_TIMEOUT(json(RetainedOn(broker, silent))[u"state"].toString(),
                              QStringLiteral("не отвечает"), 10000);
    const QJsonObject m = json(RetainedOn(broker, silent));
    QCOMPARE(m[u"state_code"].toString(), QStringLiteral("silent"));
    QCOMPARE(m[u"timeouts"].toInt(), site.station->stats().settings.silentRequests);
    QCOMPARE(m[u"replies"].toInt(), 0);
    const QJsonObject healthy =
        json(RetainedOn(broker, kPrefix + QStringLiteral("/meters/") + sim::triggers::kHealthy));
    QCOMPARE(healthy[u"state"].toString(), QStringLiteral("норма"));
    QCOMPARE(healthy[u"replies"].toInt(), 1);
}

void TestMqtt::surveyPublished() {
    Broker broker;
    QVERIFY(broker.start());
    SurveyFixture fx;
    sim::Scenario scenario = SurveyFixture::defaultScenario();
    QVERIFY(fx.start(scenario));
    fx.station->AStop();
    fx.station->settings().MqttUrl = broker.url();
    fx.station->settings().MqttSite = kSite;
    fx.station->AStart();
    PublishFinishedSurveys(*fx.station, *fx.survey);
    QTRY_VERIFY_WITH_TIMEOUT(fx.station->mqtt()->isConnected(), 10000);
    fx.prompts.yes = true; // the address table is read first
    fx.prompts.saveFile = fx.outFile();
    fx.survey->bAllNetInfoReqClick();
    QVERIFY(fx.survey->lastCompleted());
    QJsonObject survey;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(survey = json(RetainedOn(broker, kPrefix + QStringLiteral("/survey/latest")))).isEmpty(),
        10000);
    QCOMPARE(survey[u"schema"].toInt(), kMqttSchema);
    QVERIFY(survey[u"completed"].toBool());
    QVERIFY(!survey.contains(u"differences"));
    const QJsonArray nodes = survey[u"nodes"].toArray();
    QCOMPARE(nodes.size(), scenario.routers.size() + 1);
    QStringList sns;
    for (const QJsonValue& n : nodes)
        sns << n[u"sn"].toString();
    QVERIFY(sns.contains(scenario.coordinator.sn));
    for (const sim::Router& r : scenario.routers)
        QVERIFY2(sns.contains(r.sn), qPrintable(r.sn));
    const QJsonArray links = survey[u"links"].toArray();
    QVERIFY(!links.isEmpty());
    for (const QJsonValue& l : links) {
        QVERIFY(sns.contains(l[u"a"].toString()) && sns.contains(l[u"b"].toString()));
        QVERIFY(l[u"link_quality"].toInt() > 0);
    }
    // The next survey of the same network: the history's comparison rides along, empty.
    fx.survey->bAllNetInfoReqClick();
    QVERIFY(fx.survey->lastCompleted());
    QTRY_VERIFY_WITH_TIMEOUT(json(RetainedOn(broker, kPrefix + QStringLiteral("/survey/latest")))
                                 .contains(u"differences"),
                             10000);
    QVERIFY(json(RetainedOn(broker, kPrefix + QStringLiteral("/survey/latest")))[u"differences"]
                .toArray()
                .isEmpty());
    // A difference as subscribers read it.
    const std::vector<SurveyDifference> changes{{DifferenceKind::LinkQualityChanged,
                                                 scenario.routers[0].sn, scenario.coordinator.sn,
                                                 "200", "120"}};
    fx.station->mqtt()->publishSurvey({}, &changes);
    const auto published = [&broker] {
        return json(RetainedOn(broker, kPrefix + QStringLiteral("/survey/latest")))[u"differences"]
            .toArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(published().size(), 1, 10000);
    const QJsonObject change = published().first().toObject();
    QCOMPARE(change[u"kind"].toString(), QStringLiteral("link_quality_changed"));
    QCOMPARE(change[u"nodes"].toArray().size(), 2);
    QCOMPARE(change[u"old"].toString(), QStringLiteral("200"));
    QCOMPARE(change[u"new"].toString(), QStringLiteral("120"));
}

void TestMqtt::brokerRestartDrainsInOrder() {
    Broker broker;
    QVERIFY(broker.start());
    // A named subscriber: the broker keeps its session and queues for it while it is away.
    auto events = std::make_unique<Subscriber>(broker, kPrefix + QStringLiteral("/events"),
                                               QStringLiteral("dispatcher"));
    QVERIFY(events->waitSubscribed());
    Site site;
    QVERIFY(site.start(broker.url()));
    QTRY_VERIFY_WITH_TIMEOUT(site.station->mqtt()->isConnected(), 10000);
    const QList<int> reasons{0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x81, 0x82};
    const auto restart = [&site](int reason) {
        site.station->ReceiveFromCoordinator(frame(0x4D, QByteArray(1, char(reason))));
    };
    restart(reasons[0]);
    QTRY_COMPARE_WITH_TIMEOUT(events->messages().size(), 1, 10000);
    events.reset();
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!site.station->mqtt()->isConnected(), 10000);
    // While the broker is away the bridge goes on answering, and events keep coming.
    for (int i = 1; i < reasons.size(); ++i) {
        restart(reasons[i]);
        QVERIFY(site.ask(1));
    }
    QCOMPARE(site.station->mqtt()->waiting(), int(reasons.size()) - 1);
    QVERIFY(broker.start());
    QTRY_VERIFY_WITH_TIMEOUT(site.station->mqtt()->isConnected(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(site.station->mqtt()->waiting(), 0, 10000);
    events = std::make_unique<Subscriber>(broker, kPrefix + QStringLiteral("/events"),
                                          QStringLiteral("dispatcher"));
    QTRY_COMPARE_WITH_TIMEOUT(events->messages().size(), int(reasons.size()) - 1, 10000);
    QList<int> got;
    for (const QString& line : events->messages())
        got << payloadOf(line)[u"code"].toInt();
    QCOMPARE(got, reasons.mid(1));
    QCOMPARE(site.logCount(QStringLiteral("MQTT: подключено к брокеру")), 2);
    QCOMPARE(site.station->mqtt()->dropped(), quint64(0));
}

void TestMqtt::retainedStateAfterBrokerForgot() {
    Broker broker;
    QVERIFY(broker.start());
    Site site;
    QVERIFY(site.start(broker.url()));
    QTRY_VERIFY_WITH_TIMEOUT(site.station->mqtt()->isConnected(), 10000);
    QVERIFY(site.ask(1));
    const QString meter = kPrefix + QStringLiteral("/meters/") + sim::triggers::kHealthy;
    QTRY_VERIFY_WITH_TIMEOUT(!RetainedOn(broker, meter).isEmpty(), 10000);
    broker.stop();
    QVERIFY(broker.forget());
    QVERIFY(broker.start());
    QTRY_VERIFY_WITH_TIMEOUT(site.logCount(QStringLiteral("MQTT: подключено к брокеру")) == 2,
                             15000);
    QTRY_COMPARE_WITH_TIMEOUT(json(RetainedOn(broker, meter))[u"replies"].toInt(), 1, 10000);
    QCOMPARE(json(RetainedOn(broker, kPrefix + QStringLiteral("/link")))[u"state"].toString(),
             QStringLiteral("open"));
}

void TestMqtt::refusedCredentialsOnce() {
    QTemporaryDir dir;
    const QString passwords = dir.filePath(QStringLiteral("passwd"));
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {"-c", "-b", passwords, "site14", "right-one"}),
             0);
    Broker broker;
    // allow_anonymous appears twice; the later line wins.
    QVERIFY(
        broker.start(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords)));
    const QString secret = QStringLiteral("Wr0ng-p4ss");
    const QString credentials = dir.filePath(QStringLiteral("mqtt.cred"));
    QFile file(credentials);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("site14\n" + secret + "\n").toUtf8());
    file.close();
    Site site;
    QVERIFY(site.start(broker.url(), {},
                       [&credentials](Settings& s) { s.MqttCredentialsFile = credentials; }));
    // Refused, tried again, and said once.
    QTRY_VERIFY_WITH_TIMEOUT(broker.output().count(QStringLiteral("not authorised")) >= 3, 15000);
    QCOMPARE(site.logCount(QStringLiteral("брокер отклонил подключение")), 1);
    QCOMPARE(site.logCount(QStringLiteral("MQTT:")), 1);
    QVERIFY(!site.station->mqtt()->isConnected());
    for (const QString& line : site.log())
        QVERIFY2(!line.contains(secret), qPrintable(line));
    QVERIFY(site.ask(1)); // the bridge does not care
    // Written with the usual umask, the file is readable by all: said, once.
    QCOMPARE(site.logCount(QStringLiteral("Файл учетных данных MQTT ") + credentials +
                           QStringLiteral(" могут читать другие пользователи")),
             1);
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(ExposedSecretWarning(credentials, QStringLiteral("Файл")), QString());
}

// mqtts:// keeps the broker's name for the certificate check: its slow lookup must not stop the
// event loop, and the bridge answers meanwhile.
void TestMqtt::slowBrokerNameDelaysNothing() {
    Site site;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    QVERIFY(site.start(QStringLiteral("mqtts://slow-resolver.test:%1").arg(freePort())));
    last = clock.elapsed();
    longestGap = 0;
    QVERIFY(site.ask(1));
    QTRY_VERIFY_WITH_TIMEOUT(site.logCount(QStringLiteral("MQTT: нет связи с брокером")) == 1,
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(slowLookups.load(), 2, 5000); // Qt's, then the library's
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
}

void TestMqtt::absentBrokerDelaysNothing() {
    Site site;
    const quint16 nobody = freePort();
    QVERIFY(site.start(QStringLiteral("mqtt://127.0.0.1:%1").arg(nobody), {},
                       [](Settings& s) { s.MqttOutboxLimit = 3; }));
    // The first request is answered while the publisher has no broker.
    QVERIFY(site.ask(1));
    MqttPublisher& mqtt = *site.station->mqtt();
    QVERIFY(!mqtt.isConnected());
    // The reason is the connect's own, not what the thread that reports it last failed at.
    QTRY_VERIFY_WITH_TIMEOUT(site.logCount(QStringLiteral("MQTT: нет связи с брокером "
                                                          "mqtt://127.0.0.1:%1: Connection refused")
                                               .arg(nobody)) == 1,
                             5000);
    // The outbox keeps the newest three; the oldest go, said once and counted.
    for (int reason : {0x01, 0x02, 0x04, 0x08, 0x10})
        site.station->ReceiveFromCoordinator(frame(0x4D, QByteArray(1, char(reason))));
    QVERIFY(site.ask(1));
    QCOMPARE(mqtt.waiting(), 3);
    QVERIFY(mqtt.dropped() >= 3);
    QCOMPARE(site.logCount(QStringLiteral("MQTT: очередь сообщений для брокера заполнена")), 1);
    const QByteArray metrics = site.station->metricsBody();
    QVERIFY(metrics.contains("\nrfdaemon_mqtt_dropped_messages_total " +
                             QByteArray::number(mqtt.dropped()) + '\n'));
    QVERIFY(metrics.contains("\nrfdaemon_mqtt_connected 0\n"));
    QVERIFY(metrics.contains("\nrfdaemon_mqtt_outbox_messages 3\n"));
    const QString problems = PromtoolProblems(metrics);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));

    // A broker address that takes the connection and never says a word delays nothing either.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    Site quiet;
    QVERIFY(quiet.start(QStringLiteral("mqtt://127.0.0.1:%1").arg(silent.serverPort())));
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
    for (int i = 0; i < 3; ++i)
        QVERIFY(quiet.ask(1));
    QVERIFY(!quiet.station->mqtt()->isConnected());
    for (const ModemFigures& m : quiet.station->stats().modems())
        QCOMPARE(m.timeouts, quint64(0));
}

void TestMqtt::tlsCheckedAgainstCa() {
    Broker broker;
    const QDir dir(broker.path());
    // A CA of the test's own, and the broker's certificate for localhost signed by it.
    const auto openssl = [&dir](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    QFile san(dir.filePath(QStringLiteral("san.ext")));
    QVERIFY(san.open(QIODevice::WriteOnly));
    san.write("subjectAltName=DNS:localhost\n");
    san.close();
    QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                     "ca.crt", "-days", "2", "-subj", "/CN=rf-daemon test CA"}));
    QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out",
                     "broker.csr", "-subj", "/CN=localhost"}));
    QVERIFY(
        openssl({"x509", "-req", "-in", "broker.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "broker.crt", "-days", "2", "-extfile", "san.ext"}));
    QVERIFY(broker.start(
        QStringLiteral("certfile %1/broker.crt\nkeyfile %1/broker.key\n").arg(dir.path())));
    const QString url = QStringLiteral("mqtts://localhost:%1").arg(broker.port());
    const QString ca = dir.filePath(QStringLiteral("ca.crt"));
    Site trusting;
    QVERIFY(trusting.start(url, {}, [&ca](Settings& s) { s.MqttCaFile = ca; }));
    QTRY_VERIFY_WITH_TIMEOUT(trusting.station->mqtt()->isConnected(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(trusting.station->mqtt()->published() >= 1, 10000);
    // The system's store does not know the test's CA: the broker is not trusted.
    Site doubting;
    QVERIFY(doubting.start(url));
    QTRY_COMPARE_WITH_TIMEOUT(doubting.logCount(QStringLiteral("MQTT: нет связи с брокером")), 1,
                              10000);
    QVERIFY(!doubting.station->mqtt()->isConnected());
    QVERIFY(doubting.ask(1));
}

QTEST_MAIN(TestMqtt)
#include "tst_mqtt.moc"
