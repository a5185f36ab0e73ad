#include "bridge/ReplyRouter.h"

#include <algorithm>

void ReplyRouter::reset(const ReplyOptions& options) {
    options_ = options;
    modems_.clear();
    askedBy_.clear();
    latest_ = nullptr;
}

std::vector<MsgData> ReplyRouter::request(const QByteArray& field, TSrv* client,
                                          std::vector<MsgData> frames, qint64 now,
                                          quint64* number) {
    askedBy_.insert(field, client);
    latest_ = client;
    if (observer_) {
        qint64 bytes = 0;
        for (const MsgData& frame : frames)
            bytes += frame.Len();
        observer_->requested(field, bytes);
    }
    Modem& modem = modems_[field];
    const quint64 request = ++lastRequest_;
    if (number) *number = request;
    modem.waiting.push_back({client, std::move(frames), request});
    return sendWaiting(modem, now);
}

std::vector<MsgData> ReplyRouter::sendWaiting(Modem& modem, qint64 now) {
    if (modem.waiting.empty()) return {};
    if (options_.onePerModem && !modem.inFlight.empty()) return {};
    Waiting next = std::move(modem.waiting.front());
    modem.waiting.pop_front();
    modem.inFlight.push_back({next.client, now + options_.replyTimeoutMs, next.request});
    for (MsgData& frame : next.frames) {
        frame.Queued = now;
        frame.Asker = next.client;
        frame.Request = next.request;
    }
    return std::move(next.frames);
}

void ReplyRouter::dropExpired(const QByteArray& field, Modem& modem, qint64 now,
                              std::vector<Expired>& expired) {
    // Deadlines grow along the list, so the expired ones lead it.
    while (!modem.inFlight.empty() && modem.inFlight.front().deadline <= now) {
        expired.push_back({field, modem.inFlight.front().client, modem.inFlight.front().request});
        modem.inFlight.pop_front();
        if (observer_) observer_->timedOut(field);
    }
}

ReplyRouter::Answer ReplyRouter::reply(const QByteArray& field, qint64 now,
                                       std::vector<Expired>& expired, qint64 bytes) {
    Answer answer;
    const auto found = modems_.find(field);
    if (found == modems_.end()) {
        // Transparent mode's records name no modem.
        if (observer_ && !field.isEmpty()) observer_->unmatched(field, bytes);
        return answer;
    }
    Modem& modem = found.value();
    dropExpired(field, modem, now, expired);
    if (!modem.inFlight.empty()) {
        answer.answered = true;
        answer.client = modem.inFlight.front().client;
        answer.request = modem.inFlight.front().request;
        // The deadline is the sending time plus the timeout.
        const qint64 sentAt = modem.inFlight.front().deadline - options_.replyTimeoutMs;
        modem.inFlight.pop_front();
        if (observer_) observer_->answered(field, bytes, now - sentAt);
    } else if (observer_) {
        observer_->unmatched(field, bytes);
    }
    answer.release = sendWaiting(modem, now);
    if (modem.inFlight.empty() && modem.waiting.empty()) modems_.erase(found);
    return answer;
}

std::vector<MsgData>
ReplyRouter::dropFromEach(qint64 now, const std::function<void(const QByteArray&, Modem&)>& drop) {
    std::vector<MsgData> release;
    for (auto it = modems_.begin(); it != modems_.end();) {
        drop(it.key(), it.value());
        for (MsgData& frame : sendWaiting(it.value(), now))
            release.push_back(std::move(frame));
        if (it->inFlight.empty() && it->waiting.empty())
            it = modems_.erase(it);
        else
            ++it;
    }
    return release;
}

std::vector<MsgData> ReplyRouter::expire(qint64 now, std::vector<Expired>& expired) {
    return dropFromEach(now, [this, now, &expired](const QByteArray& field, Modem& modem) {
        dropExpired(field, modem, now, expired);
    });
}

std::vector<MsgData> ReplyRouter::withdraw(const std::vector<quint64>& requests, qint64 now,
                                           std::vector<Expired>& withdrawn) {
    if (requests.empty()) return {};
    const auto listed = [&requests](const InFlight& sent) {
        return std::find(requests.begin(), requests.end(), sent.request) != requests.end();
    };
    return dropFromEach(now, [&](const QByteArray& field, Modem& modem) {
        for (const InFlight& sent : modem.inFlight)
            if (listed(sent)) withdrawn.push_back({field, sent.client, sent.request});
        std::erase_if(modem.inFlight, listed);
    });
}

qint64 ReplyRouter::nextDeadline() const {
    qint64 next = -1;
    for (const Modem& modem : modems_)
        if (!modem.inFlight.empty() && (next < 0 || modem.inFlight.front().deadline < next))
            next = modem.inFlight.front().deadline;
    return next;
}

void ReplyRouter::forget(TSrv* client) {
    for (Modem& modem : modems_) {
        std::erase_if(modem.waiting, [client](const Waiting& w) { return w.client == client; });
        for (InFlight& sent : modem.inFlight)
            if (sent.client == client) sent.client = nullptr;
    }
    askedBy_.removeIf([client](const auto& entry) { return entry.value() == client; });
    if (latest_ == client) latest_ = nullptr;
}
