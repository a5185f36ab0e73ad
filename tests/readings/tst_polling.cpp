// The poller end to end: the program's serial port on the simulator's pseudo-terminal running
// the default network, the meters typed for the shipped map, which a map in the settings
// folder speeds up to intervals of a second or two.
#include "Bytes.h"
#include "ModbusSlave.h"
#include "SimOptions.h"
#include "mqtt/Broker.h"
#include "support/Promtool.h"
#include "support/SimLine.h"

#include "mqtt/MqttClient.h"
#include "mqtt/MqttPublisher.h"
#include "readings/gui/ReadingsModel.h"
#include "shell/Station.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

namespace {
constexpr double kTimeScale = 0.05; // pauses after a time-out: 30 s becomes 1.5 s
const QString kType = QStringLiteral("ОРНИК-совместимый");
const QString kPrefix = QStringLiteral("rfdaemon/site35");

QByteArray shippedMap() {
    QFile f(RegisterMaps::Folders({}).first() + QStringLiteral("/orion.yaml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject payloadOf(const QString& line) {
    return QJsonDocument::fromJson(line.section(u' ', 1).toUtf8()).object();
}

struct Site {
    QTemporaryDir dir;
    std::unique_ptr<SimLine> line;
    ScriptedPrompts prompts;
    std::unique_ptr<Station> station;

    // The shipped map with the intervals given, in the settings folder's maps.
    bool start(const QByteArray& instant = "1", const QByteArray& energy = "2",
               const std::function<void(Settings&)>& settings = {}) {
        QString error;
        std::optional<sim::Scenario> scenario =
            sim::LoadScenario(sim::DefaultScenarioPath(), &error);
        if (!scenario) return false;
        sim::SimSettings simSettings;
        simSettings.timeScale = 0.1;
        line = std::make_unique<SimLine>(*scenario, simSettings,
                                         dir.filePath(QStringLiteral("ttyRF")));
        if (!line->pty.open(&error)) return false;
        QDir(dir.path()).mkpath(QStringLiteral("maps"));
        QFile map(dir.filePath(QStringLiteral("maps/fast.yaml")));
        if (!map.open(QIODevice::WriteOnly)) return false;
        map.write(shippedMap()
                      .replace("energy: 15m", "energy: " + energy)
                      .replace("instant: 1m", "instant: " + instant));
        map.close();
        station = std::make_unique<Station>(prompts);
        station->FormCreate(dir.path(), dir.path());
        station->setTimeScale(kTimeScale);
        Settings& s = station->settings();
        line->configure(s);
        s.eReplyTimeout = 10; // 500 ms
        s.ModbusTcpPort = 0;
        s.Polling = true;
        if (settings) settings(s);
        std::vector<DeviceRow> rows =
            RowsFor({"200000001", "200000002", "200000003", "200000004", "200000005", "200000006"});
        for (DeviceRow& row : rows)
            row.type = kType;
        station->table().setRows(rows);
        station->AStart();
        return station->fields().b_start && station->readings().poller().running();
    }

    const MeterLatest* latest(const QString& sn) const {
        const auto& all = station->readings().latest();
        const auto found = all.find(sn);
        return found == all.end() ? nullptr : &found->second;
    }
    double value(const QString& sn, const QString& name) const {
        const MeterLatest* m = latest(sn);
        return m && m->values.count(name) ? m->values.at(name).value : -1;
    }
    bool logged(const QString& text) const {
        for (const QString& line : station->log().lines())
            if (line.contains(text)) return true;
        return false;
    }
};
} // namespace

class TestPolling : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // No connect thread is left inside the library when the process ends.
    void cleanupTestCase() { QVERIFY(MqttClient::waitForConnectThreads(10000)); }
    void oneValueEverywhere();
    void neighboursInOneRequest();
    void silencedMeterBacksOffAndRecovers();
    void clientAndPollerShareAMeter();
    void brokerAwayLosesNothing();
};

// A value read once is the same in the store, the MQTT message, /metrics and the window.
void TestPolling::oneValueEverywhere() {
    Broker broker;
    QVERIFY(broker.start());
    Subscriber readings(broker, kPrefix + QStringLiteral("/readings/200000003"));
    QVERIFY(readings.waitSubscribed());
    Site site;
    QVERIFY(site.start("1", "2", [&broker](Settings& s) {
        s.MqttUrl = broker.url();
        s.MqttPrefix = kPrefix;
    }));
    const QString sn = QStringLiteral("200000003");
    QTRY_VERIFY_WITH_TIMEOUT(site.value(sn, QStringLiteral("energy_import")) > 0, 10000);
    site.station->AStop(); // nothing moves any more
    const LatestValue energy = site.latest(sn)->values.at(QStringLiteral("energy_import"));
    // Meter 3's counter: 3000 kWh at the start of 2026, then about 1.1 kW on average.
    QVERIFY2(energy.value > 3000 && energy.value < 3000 + 1.8 * 24 * 366 * 5,
             qPrintable(QString::number(energy.value)));
    QCOMPARE(energy.unit, QStringLiteral("kWh"));

    const auto stored = site.station->readings().store().series(sn, QStringLiteral("energy_import"),
                                                                energy.timeMs, energy.timeMs);
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(stored[0].second, energy.value);

    const QByteArray metrics = site.station->metricsBody();
    QVERIFY2(
        metrics.contains("rfdaemon_reading{sn=\"200000003\",address=\"3\",name=\"energy_import\","
                         "unit=\"kWh\"} " +
                         QByteArray::number(energy.value, 'g', 15) + '\n'),
        metrics.constData());
    QVERIFY(metrics.contains("rfdaemon_reading_timestamp_seconds{sn=\"200000003\",address=\"3\","
                             "name=\"energy_import\"} " +
                             QByteArray::number(energy.timeMs / 1000.0, 'g', 15) + '\n'));
    const QString problems = PromtoolProblems(metrics);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));

    ReadingsModel model(site.station->readings());
    bool shown = false;
    for (int r = 0; r < model.rowCount(); ++r) {
        const auto cell = [&](int c) { return model.index(r, c).data().toString(); };
        if (cell(ReadingsModel::SN) == sn && cell(ReadingsModel::Register) == u"energy_import") {
            QCOMPARE(cell(ReadingsModel::Value), ReadingsModel::ValueText(energy.value));
            QCOMPARE(cell(ReadingsModel::State), QStringLiteral("отвечает"));
            shown = true;
        }
    }
    QVERIFY(shown);

    // The energy group's message carries the same value, with its unit and time.
    const auto energyMessage = [&readings]() -> QJsonObject {
        for (const QString& line : readings.messages())
            if (payloadOf(line)[u"group"].toString() == u"energy") return payloadOf(line);
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!energyMessage().isEmpty(), 10000);
    const QJsonObject message = energyMessage();
    QCOMPARE(message[u"sn"].toString(), sn);
    QCOMPARE(message[u"address"].toInt(), 3);
    QCOMPARE(message[u"schema"].toInt(), 1);
    const QJsonObject first = message[u"values"].toArray().first().toObject();
    QCOMPARE(first[u"name"].toString(), QStringLiteral("energy_import"));
    QCOMPARE(first[u"value"].toDouble(), energy.value);
    QCOMPARE(first[u"unit"].toString(), QStringLiteral("kWh"));
    QCOMPARE(message[u"time"].toString(),
             QDateTime::fromMSecsSinceEpoch(energy.timeMs, Qt::UTC).toString(Qt::ISODateWithMs));
}

// Six registers in two groups, each group's neighbours in one request: two per meter and cycle.
void TestPolling::neighboursInOneRequest() {
    Site site;
    QVERIFY(site.start("1h", "1h"));
    QTRY_COMPARE_WITH_TIMEOUT(site.station->readings().poller().figures().readings, quint64(12),
                              10000);
    QCOMPARE(site.station->readings().poller().figures().requests, quint64(12));
    for (const ModemFigures& m : site.station->stats().modems()) {
        QCOMPARE(m.requests, quint64(2));
        QCOMPARE(m.replies, quint64(2));
    }
    for (int meter = 1; meter <= 6; ++meter) {
        const QString sn = QStringLiteral("20000000%1").arg(meter);
        QCOMPARE(site.latest(sn)->values.size(), size_t(6));
        const double voltage = site.value(sn, QStringLiteral("voltage"));
        QVERIFY2(voltage > 227 && voltage < 233, qPrintable(QString::number(voltage)));
        QCOMPARE(site.value(sn, QStringLiteral("frequency")) > 49.9, true);
    }
}

// A meter that stops answering is asked again after growing pauses and never holds up the
// others; once it answers again it is read on its schedule.
void TestPolling::silencedMeterBacksOffAndRecovers() {
    Site site;
    QVERIFY(site.start("1", "1h"));
    const QString silent = QStringLiteral("200000002");
    QTRY_VERIFY_WITH_TIMEOUT(site.latest(silent), 10000);
    site.line->network.routerFaults(1).silent = true;
    QTRY_VERIFY_WITH_TIMEOUT(site.logged(QStringLiteral("Опрос: счетчик 200000002 (адрес 2) не "
                                                        "отвечает, следующая попытка через 30 с")),
                             10000);
    QVERIFY(site.latest(silent)->silent);
    QCOMPARE(site.station->readings().poller().silentMeters(), QStringList{silent});
    QTRY_VERIFY_WITH_TIMEOUT(site.logged(QStringLiteral("следующая попытка через 60 с")), 10000);
    // The others go on each second meanwhile.
    const qint64 before = site.latest(QStringLiteral("200000001"))->lastMs;
    QTRY_VERIFY_WITH_TIMEOUT(site.latest(QStringLiteral("200000001"))->lastMs > before + 1500,
                             5000);
    QVERIFY(site.station->metricsBody().contains("rfdaemon_poll_meters_silent 1\n"));

    site.line->network.routerFaults(1).silent = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        site.logged(QStringLiteral("Опрос: счетчик 200000002 (адрес 2) снова отвечает")), 15000);
    QVERIFY(!site.latest(silent)->silent);
    const qint64 back = site.latest(silent)->lastMs;
    QTRY_VERIFY_WITH_TIMEOUT(site.latest(silent)->lastMs > back, 5000);
    QVERIFY(site.station->readings().poller().silentMeters().isEmpty());
}

// A SCADA client asking one meter at full speed while the poller reads it: every reply reaches
// its own asker.
void TestPolling::clientAndPollerShareAMeter() {
    Site site;
    QVERIFY(site.start("1", "1"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, site.station->bridge().Srv()->port());
    QVERIFY(client.waitForConnected(3000));
    // Holding register 0 of meter 1 holds 1001; the poller reads registers 100 on and 200 on.
    const QByteArray request =
        sim::WithModbusCrc(sim::Bytes({1, 0x03}) + sim::Word(0) + sim::Word(1));
    const QByteArray reply = sim::WithModbusCrc(sim::Bytes({1, 0x03, 2}) + sim::Word(1001));
    const quint64 readingsBefore = site.station->readings().poller().figures().readings;
    // The poller's own requests are not a client's: its window makes way only for these.
    QTRY_VERIFY_WITH_TIMEOUT(site.station->readings().poller().figures().requests > 0, 5000);
    QVERIFY(!site.station->bridge().clientsAsking(60000));
    for (int i = 0; i < 40; ++i) {
        client.write(request);
        QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() >= reply.size(), 5000);
        QCOMPARE(client.read(reply.size()), reply);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        site.station->readings().poller().figures().readings > readingsBefore + 4, 10000);
    QCOMPARE(site.station->readings().poller().figures().failures, quint64(0));
    const double voltage = site.value(QStringLiteral("200000001"), QStringLiteral("voltage"));
    QVERIFY(voltage > 227 && voltage < 233);
    QVERIFY(!site.logged(QStringLiteral("отброшен")));
    QVERIFY(site.station->bridge().clientsAsking(60000));
}

// Readings made while the broker is away wait in the store and all arrive, in order, once it
// is back.
void TestPolling::brokerAwayLosesNothing() {
    Broker broker;
    QVERIFY(broker.start());
    Subscriber readings(broker, kPrefix + QStringLiteral("/readings/#"), QStringLiteral("site35"));
    QVERIFY(readings.waitSubscribed());
    Site site;
    QVERIFY(site.start("1", "1h", [&broker](Settings& s) {
        s.MqttUrl = broker.url();
        s.MqttPrefix = kPrefix;
    }));
    QTRY_VERIFY_WITH_TIMEOUT(readings.messages().size() >= 6, 10000);
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!site.station->mqtt()->isConnected(), 10000);
    const quint64 before = site.station->readings().poller().figures().readings;
    QTRY_VERIFY_WITH_TIMEOUT(site.station->readings().poller().figures().readings >= before + 18,
                             15000);
    QVERIFY(broker.start());
    site.station->readings().stopPolling();
    const quint64 made = site.station->readings().poller().figures().readings;
    QTRY_VERIFY_WITH_TIMEOUT(readings.messages().size() >= int(made), 20000);
    // Each meter's readings in the order they were read, none missing (QoS 1 may repeat).
    // First arrivals only: what was unacknowledged when the broker went is sent again.
    QHash<QString, QStringList> times;
    for (const QString& line : readings.messages()) {
        const QJsonObject p = payloadOf(line);
        QStringList& t = times[p[u"sn"].toString()];
        if (!t.contains(p[u"time"].toString())) t << p[u"time"].toString();
    }
    int distinct = 0;
    for (const QStringList& t : std::as_const(times)) {
        QStringList sorted = t;
        sorted.sort();
        QCOMPARE(t, sorted);
        distinct += int(t.size());
    }
    QCOMPARE(distinct, int(made));
}

QTEST_GUILESS_MAIN(TestPolling)
#include "tst_polling.moc"
