#pragma once

#include "mqtt/MqttClient.h"
#include "mqtt/MqttConfig.h"
#include "mqtt/MqttOutbox.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/SurveySnapshot.h"

#include <QHash>
#include <QObject>
#include <QTimer>

class EventLog;
class Message;
class ModemStats;
class ReadingsFeed;
class ReadingsStore;

// Publishes the network's life to the broker under the prefix:
//   status          "online" retained on connect; "offline" as the last will and on a clean stop
//   events          every network event, one message each
//   meters/<sn>     a modem's health, retained: when its state changes, else at most once a minute
//   survey/latest   the last survey's nodes and links, retained
//   link            the coordinator link's state, retained
//   readings/<sn>   every poll of a meter, from the readings store, in order
// Nothing here ever waits for the broker: messages go through a bounded outbox.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    MqttPublisher(MqttConfig config, std::optional<MqttCredentials> credentials, EventLog& log,
                  const ModemStats& stats, double timeScale = 1.0, QObject* parent = nullptr);
    // A clean stop: "offline" goes out (waiting a moment for the broker), then the connection.
    ~MqttPublisher() override;

    const MqttConfig& config() const { return config_; }
    bool isConnected() const { return client_.isConnected(); }
    QString topic(const QString& leaf) const { return config_.prefix + u'/' + leaf; }

    // A message the decoder applied; only network events are published.
    void publishEvent(TState kind, const Message& msg);
    void publishLink(LinkPhase phase, const QString& text);
    // The finished survey, and its differences from the one before when the history has them.
    void publishSurvey(const SurveySnapshot& survey,
                       const std::vector<SurveyDifference>* differences = nullptr);
    // Publishes the store's readings from now on.
    void setReadings(ReadingsStore& store);
    // Every known modem's health, now (a part per turn of the event loop).
    void publishAllMeters();

    quint64 published() const { return published_; } // acknowledged by the broker
    quint64 dropped() const { return outbox_.dropped(); }
    int waiting() const { return outbox_.size(); }
    // The publisher's figures in the Prometheus text format.
    QByteArray metricsText() const;

    static constexpr int kInFlight = 256;        // handed to the connection, unacknowledged
    static constexpr int kMeterPeriodMs = 60000; // a modem whose state stays is sent this seldom
    static constexpr int kMeterScanMs = 1000;
    static constexpr int kMetersPerTurn = 50;

Q_SIGNALS:
    void connectedChanged(bool connected);

private:
    void send(const QString& leaf, QByteArray payload, bool retain);
    void add(MqttMessage message);
    void pump();
    void onConnected();
    void onLost(const QString& reason);
    void onAcknowledged(int mid);
    void scanMeters(bool all);
    void scanSome();
    QString brokerText() const;

    struct MeterSent {
        int state = -1;
        quint64 activity = 0; // requests, replies and time-outs when last sent
        qint64 at = 0;
    };

    MqttConfig config_;
    EventLog& log_;
    const ModemStats& stats_;
    MqttClient client_;
    MqttOutbox outbox_;
    QTimer meterScan_;
    quint64 statsSeen_ = ~0ULL; // the statistics' generation at the last scan
    QHash<QString, MeterSent> meters_;
    QHash<QString, QByteArray> retained_; // the latest retained payload of each topic
    bool scanning_ = false;
    bool scanAll_ = false;
    size_t scanNext_ = 0;
    QString lostReason_; // the last failure logged in this outage; empty while connected
    bool everConnected_ = false;
    quint64 droppedAtLoss_ = 0;
    bool dropLogged_ = false;
    quint64 published_ = 0;
    quint64 connects_ = 0;
    int unsendableMid_ = 0; // stands for the id of a message the library refused (negative)
    std::unique_ptr<ReadingsFeed> readings_;
};
