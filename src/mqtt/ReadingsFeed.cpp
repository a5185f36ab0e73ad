/*
 * Sends stored readings to the broker in the order the store gives them and records there how far
 * the broker has taken them. pump() hands readings over, acknowledged() ticks them off and arms a
 * timer, and save() writes the mark. handedUpTo_ runs ahead of saved_ until connectionLost() pulls
 * it back.
 */
#include "mqtt/ReadingsFeed.h"

#include "mqtt/MqttPayloads.h"
#include "readings/ReadingsStore.h"

#include <QJsonArray>
#include <algorithm>

namespace {
constexpr int kSaveAfterMs = 500;

QByteArray readingPayload(const QString& site, const MeterReading& r) {
    QJsonObject payload = PayloadHead(site, r.timeMs);
    payload.insert(QStringLiteral("sn"), r.sn);
    payload.insert(QStringLiteral("address"), r.address);
    payload.insert(QStringLiteral("group"), r.group);
    QJsonArray values;
    for (const ReadingValue& v : r.values)
        values.append(QJsonObject{{QStringLiteral("name"), v.name},
                                  {QStringLiteral("value"), v.value},
                                  {QStringLiteral("unit"), v.unit}});
    payload.insert(QStringLiteral("values"), values);
    return Compact(payload);
}
} // namespace

ReadingsFeed::ReadingsFeed(ReadingsStore& store, QString site, Publish publish)
    : store_(store), site_(std::move(site)), publish_(std::move(publish)) {
    saved_ = handedUpTo_ = store_.published();
    saveSoon_.setSingleShot(true);
    connect(&saveSoon_, &QTimer::timeout, this, &ReadingsFeed::save);
    connect(&store_, &ReadingsStore::stored, this, &ReadingsFeed::pump);
}

void ReadingsFeed::pump() {
    while (inFlight_.size() < kInFlight) {
        const std::vector<StoredReading> next =
            store_.after(handedUpTo_, std::min(kBatch, kInFlight - int(inFlight_.size())));
        if (next.empty()) return;
        for (const StoredReading& r : next) {
            const int mid = publish_(r.reading.sn, readingPayload(site_, r.reading));
            if (mid == kNoConnection) return; // they wait in the store
            if (mid < 0) { // refused for good, said in the log: it must not block the rest
                handedUpTo_ = r.id;
                continue;
            }
            inFlight_.insert(mid, r.id);
            handedUpTo_ = r.id;
        }
    }
}

bool ReadingsFeed::acknowledged(int mid) {
    if (!inFlight_.remove(mid)) return false;
    // A running timer is left alone, so steady acknowledgements cannot keep putting the save off.
    if (!saveSoon_.isActive()) saveSoon_.start(kSaveAfterMs);
    pump();
    return true;
}

void ReadingsFeed::save() {
    // Everything before the oldest reading still in flight was acknowledged.
    qint64 upTo = handedUpTo_;
    // With 9 and 11 in flight and 12 handed over last, the mark is 8; 10 is acknowledged but would
    // be sent again after a restart.
    for (const qint64 id : std::as_const(inFlight_))
        upTo = std::min(upTo, id - 1);
    if (upTo == saved_) return;
    saved_ = upTo;
    store_.setPublished(upTo);
}

void ReadingsFeed::connectionLost() {
    // Must come before the clear: with nothing in flight, save() would take everything up to
    // handedUpTo_ as acknowledged, and the unacknowledged readings would not be sent again.
    save();
    inFlight_.clear();
    handedUpTo_ = saved_;
}
