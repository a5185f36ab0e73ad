#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <deque>

// One message for the broker; every one goes with quality of service 1.
struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retain = false;
};

// Messages on their way to the broker, in order, kept until the broker acknowledged them.
// Bounded: when full, the oldest goes and is counted. A retained message that has not left yet
// is replaced by a newer one for its topic, since only the latest state matters.
class MqttOutbox {
public:
    explicit MqttOutbox(int limit) : limit_(qMax(1, limit)) {}

    void add(MqttMessage message);
    // The oldest message not yet handed to the connection; nullptr when none waits.
    const MqttMessage* next() const;
    // The message next() gave was handed over under this message id.
    void handed(int mid);
    // The broker acknowledged the message with this id; acknowledged ones at the front go.
    // False for an id the outbox does not know (one dropped, or sent outside it).
    bool acknowledged(int mid);
    // The connection is gone: every message handed but not acknowledged waits again, in order.
    void requeue();

    int size() const { return int(entries_.size()); }
    int inFlight() const { return int(inFlight_.size()); }
    quint64 dropped() const { return dropped_; }
    int limit() const { return limit_; }

private:
    struct Entry {
        MqttMessage message;
        bool acked = false;
    };
    void dropOldest();
    Entry& at(quint64 seq) { return entries_[size_t(seq - frontSeq_)]; }

    int limit_;
    std::deque<Entry> entries_;
    quint64 frontSeq_ = 0;                // sequence number of entries_.front()
    size_t handedCount_ = 0;              // entries at the front handed to the connection
    QHash<int, quint64> inFlight_;        // message id -> sequence number
    QHash<QString, quint64> replaceable_; // retained topic -> its waiting entry
    quint64 dropped_ = 0;
};
