/*
 * Carries events, link states, surveys, modem health and readings to the broker and keeps them
 * going across lost connections. All but the readings pass through send() and add() into the
 * outbox, from which pump() hands them to the client while fewer than kInFlight are
 * unacknowledged. Readings take a separate path through ReadingsFeed, over the same client and so
 * with ids from the same source. onConnected(), onLost() and onAcknowledged() drive both paths,
 * and a timer starts the meter scans. Retained payloads are remembered by topic so that a
 * reconnect can send them again.
 */
#include "mqtt/MqttPublisher.h"

#include "base/EventLog.h"
#include "monitor/ModemStats.h"
#include "mqtt/ReadingsFeed.h"

#include <QDateTime>

namespace {
constexpr int kCloseWaitMs = 1000;

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

MqttClient::Options clientOptions(const MqttConfig& config,
                                  std::optional<MqttCredentials> credentials, double timeScale) {
    MqttClient::Options o;
    o.endpoint = config.endpoint;
    o.clientId = config.clientId;
    o.credentials = std::move(credentials);
    o.caFile = config.caFile;
    o.willTopic = config.prefix + QStringLiteral("/status");
    // MQTT hands the will over when connecting, long before it may be published, so it is built
    // with time 0 and carries no time.
    o.willPayload = StatusPayload(config.site, false, 0);
    o.timeScale = timeScale;
    return o;
}

// One number that tells scanSome() whether anything was counted since the last send. Link quality
// and hops are not in it, so a change in those alone does not make a modem due.
quint64 activityOf(const ModemFigures& m) {
    return m.requests + m.replies + m.timeouts + m.undelivered + m.lateReplies + m.strayReplies;
}
} // namespace

// The client and the outbox are set up from config_, not from the parameter, which has been moved
// from by then; config_ must therefore stay declared before them.
MqttPublisher::MqttPublisher(MqttConfig config, std::optional<MqttCredentials> credentials,
                             EventLog& log, const ModemStats& stats, double timeScale,
                             QObject* parent)
    : QObject(parent), config_(std::move(config)), log_(log), stats_(stats),
      client_(clientOptions(config_, std::move(credentials), timeScale)),
      outbox_(config_.outboxLimit) {
    // Connected before open(), so that nothing the client reports while opening is missed.
    connect(&client_, &MqttClient::connected, this, &MqttPublisher::onConnected);
    connect(&client_, &MqttClient::lost, this, &MqttPublisher::onLost);
    connect(&client_, &MqttClient::acknowledged, this, &MqttPublisher::onAcknowledged);
    connect(&meterScan_, &QTimer::timeout, this, [this] { scanMeters(false); });
    meterScan_.start(kMeterScanMs);
    client_.open();
}

MqttPublisher::~MqttPublisher() {
    // Goes straight to the client, since in the outbox it would have to queue behind everything
    // waiting.
    client_.close(topic(QStringLiteral("status")), StatusPayload(config_.site, false, now()),
                  kCloseWaitMs);
}

QString MqttPublisher::brokerText() const {
    return QStringLiteral("%1://%2:%3")
        .arg(config_.endpoint.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"),
             config_.endpoint.host)
        .arg(config_.endpoint.port);
}

void MqttPublisher::send(const QString& leaf, QByteArray payload, bool retain) {
    if (retain) retained_.insert(topic(leaf), payload);
    add({topic(leaf), std::move(payload), retain});
}

void MqttPublisher::add(MqttMessage message) {
    const quint64 droppedBefore = outbox_.dropped();
    outbox_.add(std::move(message));
    // Only the first drop since the last connect is logged; onConnected() rearms this.
    if (outbox_.dropped() != droppedBefore && !dropLogged_) {
        dropLogged_ = true;
        log_.LogPrint(QStringLiteral(" MQTT: очередь сообщений для брокера заполнена (%1), "
                                     "старейшие сообщения отбрасываются")
                          .arg(outbox_.limit()));
    }
    pump();
}

void MqttPublisher::pump() {
    // Stops at the in-flight bound, at an empty queue or without a connection; add(),
    // onConnected() and onAcknowledged() start it again.
    while (outbox_.inFlight() < kInFlight) {
        const MqttMessage* next = outbox_.next();
        if (!next) return;
        QString why;
        const int mid = client_.publish(next->topic, next->payload, next->retain, &why);
        if (mid == MqttClient::kNoConnection) return;
        if (mid == MqttClient::kUnsendable) {
            // It would block every message behind it: it goes, said in the log.
            log_.LogPrint(QStringLiteral(" MQTT: сообщение в тему %1 не отправлено: %2")
                              .arg(next->topic, why));
            // Handing it over and acknowledging it at once moves next() past it. The made-up ids
            // run -1, -2 and so on, so they cannot meet a real message id, and published_ is not
            // raised.
            outbox_.handed(--unsendableMid_);
            outbox_.acknowledged(unsendableMid_);
            continue;
        }
        outbox_.handed(mid);
    }
}

void MqttPublisher::onConnected() {
    ++connects_;
    // Measured from the start of the outage: 40 drops then and 55 now make 15 lost in it.
    const quint64 lost = outbox_.dropped() - droppedAtLoss_;
    log_.LogPrint(QStringLiteral(" MQTT: подключено к брокеру %1, темы %2/#")
                      .arg(brokerText(), config_.prefix));
    if (everConnected_ && lost > 0)
        log_.LogPrint(
            QStringLiteral(" MQTT: пока брокер был недоступен, отброшено сообщений: %1").arg(lost));
    everConnected_ = true;
    lostReason_.clear();
    dropLogged_ = false;
    // Sent past the outbox, so the status goes ahead of the backlog; its acknowledgement matches
    // nothing in onAcknowledged() and is not counted.
    client_.publish(topic(QStringLiteral("status")), StatusPayload(config_.site, true, now()),
                    true);
    // A broker that restarted without its store has forgotten the retained state.
    if (connects_ > 1)
        for (auto it = retained_.cbegin(); it != retained_.cend(); ++it)
            add({it.key(), it.value(), true});
    pump();
    if (readings_) readings_->pump();
    Q_EMIT connectedChanged(true);
}

void MqttPublisher::onLost(const QString& reason) {
    // Read before lostReason_ is set below, so failed retries, and failures before the first
    // connect, emit nothing.
    const bool wasConnected = lostReason_.isEmpty() && everConnected_;
    outbox_.requeue();
    if (readings_) readings_->connectionLost();
    // Later failures of the same outage must not move this mark, or the drops before them would go
    // uncounted.
    if (lostReason_.isEmpty()) droppedAtLoss_ = outbox_.dropped();
    // One line per outage and cause: a broker that keeps refusing is not logged every retry.
    if (reason != lostReason_)
        log_.LogPrint(QStringLiteral(" MQTT: нет связи с брокером %1: %2; попытки продолжаются")
                          .arg(brokerText(), reason));
    lostReason_ = reason;
    if (wasConnected) Q_EMIT connectedChanged(false);
}

void MqttPublisher::setReadings(ReadingsStore& store) {
    readings_ = std::make_unique<ReadingsFeed>(
        store, config_.site, [this](const QString& sn, const QByteArray& payload) {
            QString why;
            const QString leaf = QStringLiteral("readings/") + sn;
            const int mid = client_.publish(topic(leaf), payload, false, &why);
            if (mid == MqttClient::kUnsendable)
                log_.LogPrint(QStringLiteral(" MQTT: сообщение в тему %1 не отправлено: %2")
                                  .arg(topic(leaf), why));
            // The feed has its own constant for a missing connection, so the client's is
            // translated; other results pass through unchanged.
            return mid == MqttClient::kNoConnection ? ReadingsFeed::kNoConnection : mid;
        });
    readings_->pump();
}

void MqttPublisher::onAcknowledged(int mid) {
    // Both paths share the client's ids, so the feed is asked first and the outbox gets only what
    // it does not know. The feed pumps itself.
    if (readings_ && readings_->acknowledged(mid)) {
        ++published_;
        return;
    }
    if (outbox_.acknowledged(mid)) ++published_;
    pump();
}

void MqttPublisher::publishEvent(TState kind, const Message& msg) {
    if (std::optional<QByteArray> payload = EventPayload(config_.site, kind, msg, now()))
        send(QStringLiteral("events"), std::move(*payload), false);
}

void MqttPublisher::publishLink(LinkPhase phase, const QString& text) {
    send(QStringLiteral("link"), LinkPayload(config_.site, phase, text, now()), true);
}

void MqttPublisher::publishSurvey(const SurveySnapshot& survey,
                                  const std::vector<SurveyDifference>* differences) {
    send(QStringLiteral("survey/latest"), SurveyPayload(config_.site, survey, differences), true);
}

void MqttPublisher::publishAllMeters() {
    scanMeters(true);
}

void MqttPublisher::scanMeters(bool all) {
    if (all) {
        // Also rewinds a pass already under way, so the modems it had gone by are sent too.
        scanAll_ = true;
        scanNext_ = 0;
    }
    if (scanning_) return; // the pass on its way takes this one in
    if (!all && stats_.generation() == statsSeen_) return;
    statsSeen_ = stats_.generation();
    scanning_ = true;
    scanSome();
}

void MqttPublisher::scanSome() {
    const std::vector<ModemFigures>& modems = stats_.modems();
    // 120 modems take three turns: 50, 50 and 20. The size is read anew each turn; should the list
    // have shrunk below scanNext_, the loop does not run and the pass ends.
    const size_t end = std::min(modems.size(), scanNext_ + size_t(kMetersPerTurn));
    const qint64 at = now();
    for (; scanNext_ < end; ++scanNext_) {
        const ModemFigures& m = modems[scanNext_];
        const int state = int(m.state(stats_.settings));
        const quint64 activity = activityOf(m);
        MeterSent& sent = meters_[m.sn];
        // A modem not sent before has state -1 and is due at once. With the state unchanged, new
        // activity is not due 30000 ms after the last send but is at 60000.
        const bool due =
            state != sent.state || (activity != sent.activity && at - sent.at >= kMeterPeriodMs);
        if (!scanAll_ && !due) continue;
        sent = {state, activity, at};
        send(QStringLiteral("meters/") + TopicLevel(m.sn),
             MeterPayload(config_.site, m, stats_.settings, at), true);
    }
    // A large network is gone through a part per turn of the event loop, so a request arriving
    // meanwhile does not wait for all of it.
    if (scanNext_ < modems.size()) return QTimer::singleShot(0, this, &MqttPublisher::scanSome);
    scanning_ = false;
    scanAll_ = false;
    scanNext_ = 0;
}

QByteArray MqttPublisher::metricsText() const {
    QByteArray out;
    // Writes one metric as three lines: help, type and value. The counters start from zero with
    // each publisher object, which Prometheus treats as a counter reset.
    const auto family = [&out](const char* name, const char* type, const char* help,
                               quint64 value) {
        out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' +
               name + ' ' + QByteArray::number(value) + '\n';
    };
    family("rfdaemon_mqtt_connected", "gauge", "1 while the MQTT broker is connected.",
           isConnected() ? 1 : 0);
    family("rfdaemon_mqtt_published_messages_total", "counter",
           "Messages the MQTT broker acknowledged.", published_);
    family("rfdaemon_mqtt_dropped_messages_total", "counter",
           "Messages dropped, oldest first, while the MQTT outbox was full.", outbox_.dropped());
    family("rfdaemon_mqtt_outbox_messages", "gauge",
           "Messages waiting for the MQTT broker or its acknowledgement.", quint64(waiting()));
    family("rfdaemon_mqtt_connects_total", "counter", "Connections made to the MQTT broker.",
           connects_);
    return out;
}
