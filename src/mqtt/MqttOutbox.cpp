/*
 * Queues messages in a deque whose first handedCount_ entries are with the connection while the
 * rest wait. add() appends, next() and handed() move that boundary on, acknowledged() trims the
 * front and requeue() sets the boundary back to zero. Both hashes hold sequence numbers, not
 * indexes, because indexes shift at every pop_front().
 */
#include "mqtt/MqttOutbox.h"

void MqttOutbox::add(MqttMessage message) {
    if (message.retain) {
        const auto waiting = replaceable_.constFind(message.topic);
        if (waiting != replaceable_.cend()) {
            at(waiting.value()).message = std::move(message);
            return;
        }
        // Taken before the push, so it is the new entry's number: 8 with frontSeq_ 5 and three
        // entries.
        replaceable_.insert(message.topic, frontSeq_ + entries_.size());
    }
    entries_.push_back({std::move(message), false});
    while (entries_.size() > size_t(limit_))
        dropOldest();
}

void MqttOutbox::dropOldest() {
    const MqttMessage& oldest = entries_.front().message;
    if (oldest.retain) {
        const auto waiting = replaceable_.constFind(oldest.topic);
        // A newer waiting entry for the same topic may own this key and must stay replaceable.
        if (waiting != replaceable_.cend() && waiting.value() == frontSeq_)
            replaceable_.erase(waiting);
    }
    // Its acknowledgement, should one still come, finds nothing to mark.
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it)
        if (it.value() == frontSeq_) {
            inFlight_.erase(it);
            break;
        }
    entries_.pop_front();
    ++frontSeq_;
    if (handedCount_ > 0) --handedCount_;
    ++dropped_;
}

const MqttMessage* MqttOutbox::next() const {
    return handedCount_ < entries_.size() ? &entries_[handedCount_].message : nullptr;
}

void MqttOutbox::handed(int mid) {
    if (handedCount_ >= entries_.size()) return;
    const quint64 seq = frontSeq_ + handedCount_;
    const MqttMessage& message = entries_[handedCount_].message;
    // From here a newer state queues behind this one instead of overwriting what was already sent.
    if (message.retain) replaceable_.remove(message.topic);
    inFlight_.insert(mid, seq);
    ++handedCount_;
}

bool MqttOutbox::acknowledged(int mid) {
    const auto found = inFlight_.constFind(mid);
    if (found == inFlight_.cend()) return false;
    at(found.value()).acked = true;
    inFlight_.erase(found);
    // Acknowledgements may come out of order: if B's precedes A's, B stays until A's removes both.
    while (!entries_.empty() && entries_.front().acked) {
        entries_.pop_front();
        ++frontSeq_;
        --handedCount_;
    }
    return true;
}

void MqttOutbox::requeue() {
    inFlight_.clear();
    // Acknowledged entries behind an unacknowledged one are sent again too: at least once.
    for (size_t i = 0; i < handedCount_; ++i)
        entries_[i].acked = false;
    handedCount_ = 0;
}
