// The per-modem figures of bridged traffic, end to end: a client on a loopback socket, the
// program's serial port on the simulator's pseudo-terminal running the fault scenario.
#include "Bytes.h"
#include "SimOptions.h"
#include "Triggers.h"
#include "support/SimLine.h"

#include "shell/Station.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The fault scenario's routers in table order; router i has meter address i + 1.
const char* const kRouters[] = {sim::triggers::kHealthy,  sim::triggers::kSilent,
                                sim::triggers::kNak,      sim::triggers::kCorruptCheck,
                                sim::triggers::kBreakEnd, sim::triggers::kLate,
                                sim::triggers::kSplit};
constexpr double kTimeScale = 0.5; // a 1 s reply timeout becomes 500 ms, the late router 1.5 s

int meterOf(const char* sn) {
    for (int i = 0; i < int(std::size(kRouters)); ++i)
        if (qstrcmp(kRouters[i], sn) == 0) return i + 1;
    return -1;
}

QByteArray readRequest(int meter) {
    return sim::WithModbusCrc(sim::Bytes({quint8(meter), 0x03}) + sim::Word(0) + sim::Word(1));
}
} // namespace

class TestHealth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void healthyRepliesTimed();
    void silentRouterStopsAnswering();
    void refusingRouterIsUnstable();
    void lateRepliesCounted();

private:
    // Asks the meter `count` times, each once the previous request has an outcome.
    void poll(const char* sn, int count);
    const ModemFigures* figures(const char* sn) const;
    QString state(const char* sn) const;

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
    std::optional<sim::Scenario> scenario =
        sim::LoadScenario(sim::BuiltInScenario(QLatin1String(sim::triggers::kScenario)), &error);
    QVERIFY2(scenario, qPrintable(error));
    for (sim::Router& router : scenario->routers)
        if (router.sn == QLatin1String(sim::triggers::kNak)) router.faults.nakEvery = 3;
    sim::SimSettings settings;
    settings.timeScale = kTimeScale;
    line_ = std::make_unique<SimLine>(*scenario, settings, dir_->filePath(QStringLiteral("ttyRF")));
    QVERIFY2(line_->pty.open(&error), qPrintable(error));

    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    station_->setTimeScale(kTimeScale);
    Settings& s = station_->settings();
    line_->configure(s);
    s.eReplyTimeout = 1;
    s.cbOnePerModem = true;
    std::vector<DeviceRow> rows;
    for (int i = 0; i < int(std::size(kRouters)); ++i)
        rows.push_back({QLatin1String(kRouters[i]), {}, i + 1, {}, {}, 0, 0});
    station_->table().setRows(rows);
    station_->AStart();
    QVERIFY(station_->fields().b_start);
    client_ = std::make_unique<QTcpSocket>();
    client_->connectToHost(QHostAddress::LocalHost, station_->bridge().Srv()->port());
    QVERIFY(client_->waitForConnected(3000));
    QTRY_COMPARE(station_->bridge().Srv()->connections().size(), size_t(1));
}

void TestHealth::cleanup() {
    client_.reset();
    station_.reset();
    line_.reset();
    dir_.reset();
}

const ModemFigures* TestHealth::figures(const char* sn) const {
    for (const ModemFigures& m : station_->stats().modems())
        if (m.sn == QLatin1String(sn)) return &m;
    return nullptr;
}

QString TestHealth::state(const char* sn) const {
    const ModemFigures* m = figures(sn);
    return m ? ModemStateText(m->state(station_->stats().settings)) : QString();
}

void TestHealth::poll(const char* sn, int count) {
    const auto outcomes = [this, sn] {
        const ModemFigures* m = figures(sn);
        return m ? m->replies + m->timeouts : 0;
    };
    for (int i = 0; i < count; ++i) {
        const quint64 before = outcomes();
        client_->write(readRequest(meterOf(sn)));
        QTRY_VERIFY_WITH_TIMEOUT(outcomes() > before, 10000);
    }
}

void TestHealth::healthyRepliesTimed() {
    poll(sim::triggers::kHealthy, 4);
    const ModemFigures* m = figures(sim::triggers::kHealthy);
    QVERIFY(m);
    QCOMPARE(m->requests, quint64(4));
    QCOMPARE(m->replies, quint64(4));
    QCOMPARE(m->timeouts, quint64(0));
    QVERIFY(m->bytesOut > 0 && m->bytesIn > 0);
    // The simulated meter takes its time: the reply time cannot be shorter.
    QVERIFY2(m->medianReplyMs() >= 20, qPrintable(QString::number(m->medianReplyMs())));
    QVERIFY(m->p95ReplyMs() >= m->medianReplyMs());
    QVERIFY(m->lastRequestAt > 0 && m->lastReplyAt >= m->lastRequestAt);
    QCOMPARE(state(sim::triggers::kHealthy), QStringLiteral("норма"));
}

void TestHealth::silentRouterStopsAnswering() {
    poll(sim::triggers::kSilent, 4);
    QCOMPARE(state(sim::triggers::kSilent), QStringLiteral("нестабилен"));
    poll(sim::triggers::kSilent, 1);
    const ModemFigures* m = figures(sim::triggers::kSilent);
    QCOMPARE(m->timeouts, quint64(5));
    QCOMPARE(m->replies, quint64(0));
    QCOMPARE(state(sim::triggers::kSilent), QStringLiteral("не отвечает"));
    // The healthy router beside it stays well.
    poll(sim::triggers::kHealthy, 1);
    QCOMPARE(state(sim::triggers::kHealthy), QStringLiteral("норма"));
    station_->stats().reset();
    QCOMPARE(figures(sim::triggers::kSilent)->timeouts, quint64(0));
    QCOMPARE(state(sim::triggers::kSilent), QStringLiteral("норма"));
}

// Every third request refused: a third of the requests time out.
void TestHealth::refusingRouterIsUnstable() {
    poll(sim::triggers::kNak, 6);
    const ModemFigures* m = figures(sim::triggers::kNak);
    QCOMPARE(m->replies, quint64(4));
    QCOMPARE(m->timeouts, quint64(2));
    QCOMPARE(state(sim::triggers::kNak), QStringLiteral("нестабилен"));
}

void TestHealth::lateRepliesCounted() {
    poll(sim::triggers::kLate, 1);
    const ModemFigures* m = figures(sim::triggers::kLate);
    QCOMPARE(m->timeouts, quint64(1));
    QTRY_COMPARE_WITH_TIMEOUT(m->lateReplies, quint64(1), 10000);
    QCOMPARE(m->strayReplies, quint64(0));
    QCOMPARE(m->replies, quint64(0));
}

QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
