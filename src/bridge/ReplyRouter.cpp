/*
 * Matches modem replies to requests through three queues per modem: a request moves from waiting
 * to inFlight and, if its time runs out, to timedOut. Whatever ends a request or a late-reply
 * window is followed by sendWaiting(), whose frames are returned for the caller to send. Requests
 * that end without a reply are likewise handed back in the caller's list, since no client is
 * called from here. The caller also supplies the time, which has to come from one clock for the
 * deadlines to compare.
 */
#include "bridge/ReplyRouter.h"

#include <algorithm>

// The request counter runs on, so a number handed out before the reset does not come back for a
// later request.
void ReplyRouter::reset(const ReplyOptions& options) {
    options_ = options;
    modems_.clear();
    askedBy_.clear();
    latest_ = nullptr;
}

std::vector<MsgData> ReplyRouter::request(const QByteArray& field, ReplyClient* client,
                                          std::vector<MsgData> frames, qint64 now, quint64* number,
                                          const ReplyCheck& check) {
    askedBy_.insert(field, client);
    latest_ = client;
    if (observer_) {
        qint64 bytes = 0;
        for (const MsgData& frame : frames)
            bytes += frame.Len();
        observer_->requested(field, bytes);
    }
    Modem& modem = modems_[field];
    // Counting starts at 1, which leaves 0 for an Answer that names no request.
    const quint64 request = ++lastRequest_;
    if (number) *number = request;
    // Its turn may come after a request in flight and the wait for that one's late reply.
    modem.waiting.push_back(
        {client, std::move(frames), request, now + 2 * options_.replyTimeoutMs, check});
    // With onePerModem off, held() is false and these frames come straight back; otherwise an
    // empty result means the request is queued.
    return sendWaiting(modem, now);
}

bool ReplyRouter::held(const Modem& modem) const {
    // A late reply still on its way would be taken for the next request's.
    return options_.onePerModem && (!modem.inFlight.empty() || !modem.timedOut.empty());
}

std::vector<MsgData> ReplyRouter::sendWaiting(Modem& modem, qint64 now) {
    if (modem.waiting.empty() || held(modem)) return {};
    Waiting next = std::move(modem.waiting.front());
    modem.waiting.pop_front();
    // The reply timeout starts here, when the frames are released, so time spent waiting does not
    // shorten it.
    modem.inFlight.push_back(
        {next.client, now + options_.replyTimeoutMs, next.request, std::move(next.check)});
    for (MsgData& frame : next.frames) {
        frame.Queued = now;
        frame.Asker = next.client;
        frame.Request = next.request;
    }
    return std::move(next.frames);
}

void ReplyRouter::dropExpired(const QByteArray& field, Modem& modem, qint64 now,
                              std::vector<Expired>& expired) {
    // Deadlines grow along each list, so the expired ones lead it.
    while (!modem.timedOut.empty() && modem.timedOut.front().deadline <= now)
        modem.timedOut.pop_front();
    // With a timeout of 10000, a request released at 0 expires at 10000 and its late reply is
    // awaited until 20000. If this first runs at 25000, that window is already over and the
    // request skips timedOut.
    while (!modem.inFlight.empty() && modem.inFlight.front().deadline <= now) {
        InFlight sent = std::move(modem.inFlight.front());
        modem.inFlight.pop_front();
        expired.push_back({field, sent.client, sent.request});
        if (observer_) observer_->timedOut(field);
        sent.deadline += options_.replyTimeoutMs;
        if (sent.deadline > now) modem.timedOut.push_back(std::move(sent));
    }
    // The next request goes rather than expires when its turn has come.
    while (!modem.waiting.empty() && modem.waiting.front().deadline <= now && held(modem)) {
        // Marked as not sent, since its frames are still here; they are discarded with the entry.
        expired.push_back(
            {field, modem.waiting.front().client, modem.waiting.front().request, false});
        modem.waiting.pop_front();
    }
}

ReplyRouter::Answer ReplyRouter::reply(const QByteArray& field, QByteArrayView data, qint64 now,
                                       std::vector<Expired>& expired) {
    Answer answer;
    const qint64 bytes = data.size();
    const auto found = modems_.find(field);
    if (found == modems_.end()) {
        // Transparent mode's records name no modem.
        if (observer_ && !field.isEmpty()) observer_->unmatched(field, bytes);
        return answer;
    }
    Modem& modem = found.value();
    // Has to run before the matching: a reply at 10500 to a request due at 10000 must count as
    // late, not as an answer.
    dropExpired(field, modem, now, expired);
    const auto fits = [data](const InFlight& sent) { return sent.check.misfit(data).isEmpty(); };
    // The late replies come before those of the requests sent after them.
    if (const auto late = std::find_if(modem.timedOut.begin(), modem.timedOut.end(), fits);
        late != modem.timedOut.end()) {
        modem.timedOut.erase(late);
        answer.late = true;
        if (observer_) observer_->late(field, bytes);
    } else if (const auto sent = std::find_if(modem.inFlight.begin(), modem.inFlight.end(), fits);
               sent != modem.inFlight.end()) {
        // The entry's fields are copied out before the erase below, which invalidates the
        // iterator.
        answer.answered = true;
        answer.client = sent->client;
        answer.request = sent->request;
        // The deadline is the sending time plus the timeout.
        const qint64 sentAt = sent->deadline - options_.replyTimeoutMs;
        modem.inFlight.erase(sent);
        if (observer_) observer_->answered(field, bytes, now - sentAt);
    } else {
        if (!modem.inFlight.empty()) answer.misfit = modem.inFlight.front().check.misfit(data);
        if (observer_) observer_->unmatched(field, bytes);
    }
    // A late reply or an answer frees the modem, so the next request can go at once instead of at
    // the deadline. A reply that fits nothing leaves its request in flight, and with onePerModem
    // the queue stays held.
    answer.release = sendWaiting(modem, now);
    // Comes last because modem refers into this map entry.
    if (modem.idle()) modems_.erase(found);
    return answer;
}

std::vector<MsgData> ReplyRouter::undelivered(const QByteArray& field, qint64 now,
                                              std::vector<Expired>& ended) {
    const auto found = modems_.find(field);
    if (found == modems_.end()) return {};
    Modem& modem = found.value();
    if (observer_) observer_->undelivered(field);
    if (!modem.inFlight.empty()) {
        // The request gets no late-reply window, unlike in dropExpired(), so it no longer holds up
        // the next one.
        ended.push_back({field, modem.inFlight.front().client, modem.inFlight.front().request});
        modem.inFlight.pop_front();
    } else if (!modem.timedOut.empty()) {
        modem.timedOut.pop_front(); // its reply will not come late either
    }
    std::vector<MsgData> release = sendWaiting(modem, now);
    if (modem.idle()) modems_.erase(found);
    return release;
}

std::vector<MsgData>
ReplyRouter::dropFromEach(qint64 now, const std::function<void(const QByteArray&, Modem&)>& drop) {
    std::vector<MsgData> release;
    // drop() may change only the lists of the modem it is given: adding or removing entries of
    // modems_ would invalidate the iterator. Erasing already yields the next entry, hence no
    // increment in that case.
    for (auto it = modems_.begin(); it != modems_.end();) {
        drop(it.key(), it.value());
        for (MsgData& frame : sendWaiting(it.value(), now))
            release.push_back(std::move(frame));
        if (it->idle())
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
        // Only inFlight is searched, as a waiting request has released no frames yet. Clients are
        // reported before the erase, while the entries still exist.
        for (const InFlight& sent : modem.inFlight)
            if (listed(sent)) withdrawn.push_back({field, sent.client, sent.request});
        std::erase_if(modem.inFlight, listed);
    });
}

qint64 ReplyRouter::nextDeadline() const {
    qint64 next = -1;
    const auto consider = [&next](const auto& list) {
        // The front of each list is enough, because deadlines grow along it.
        if (!list.empty() && (next < 0 || list.front().deadline < next))
            next = list.front().deadline;
    };
    for (const Modem& modem : modems_) {
        consider(modem.inFlight);
        consider(modem.timedOut);
        consider(modem.waiting);
    }
    return next;
}

void ReplyRouter::forget(ReplyClient* client) {
    for (Modem& modem : modems_) {
        std::erase_if(modem.waiting, [client](const Waiting& w) { return w.client == client; });
        // The entry stays with a null client and keeps the modem held until its reply or deadline.
        // Entries in timedOut are left alone, since their client is not read again.
        for (InFlight& sent : modem.inFlight)
            if (sent.client == client) sent.client = nullptr;
    }
    // Both records must go too, or lastAskerOf() and latestRequester() would return a pointer to
    // the departed client.
    askedBy_.removeIf([client](const auto& entry) { return entry.value() == client; });
    if (latest_ == client) latest_ = nullptr;
}
