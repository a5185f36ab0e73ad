#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

class ReadingsStore;
class MqttClient;

// Readings go to the broker from the store, not from the outbox: while the broker is away they
// wait in the store, and when it is back they go out in the order they were read, however many
// there are. The store keeps the number of the last reading the broker acknowledged, so a
// restart resends only what it had not taken (QoS 1: at least once).
class ReadingsFeed : public QObject {
    Q_OBJECT
public:
    // Publishes the reading's payload to `readings/<sn>` through `publish`, which returns the
    // message id, kNoConnection, or another negative number for a message refused for good.
    using Publish = std::function<int(const QString& sn, const QByteArray& payload)>;
    ReadingsFeed(ReadingsStore& store, QString site, Publish publish);

    // Sends what waits, up to the in-flight bound.
    void pump();
    // The message id was acknowledged; false when it was no reading's.
    bool acknowledged(int mid);
    // The connection went: unacknowledged readings go again from the store.
    void connectionLost();
    qint64 acknowledgedUpTo() const { return saved_; }

    static constexpr int kNoConnection = -1;
    static constexpr int kInFlight = 64;
    static constexpr int kBatch = 256;

private:
    void save();

    ReadingsStore& store_;
    QString site_;
    Publish publish_;
    QHash<int, qint64> inFlight_; // message id -> reading number
    qint64 handedUpTo_ = 0;       // the last reading handed to the connection
    qint64 saved_ = 0;            // acknowledged, as the store keeps it
    QTimer saveSoon_;
};
