#pragma once

#include "bridge/ReplyCheck.h"
#include "bridge/ReplyClient.h"
#include "bridge/ReplyObserver.h"
#include "link/MsgData.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <deque>
#include <functional>
#include <vector>

struct ReplyOptions {
    qint64 replyTimeoutMs = 10000; // an unanswered request stops waiting for its reply
    // A modem gets its next request only after the last is done, and after a time-out only
    // once a late reply could no longer come: a meter behind a router is one device on one line.
    bool onePerModem = true;
};

// Which request each reply answers. Every request sent to a modem (named by its 9-byte address
// field) joins that modem's list of unanswered requests, and a complete message from the modem
// answers the oldest of them it fits: modems answer in the order they were asked, and a reply
// that does not fit its request (a Modbus master's checks) answers none. A request that gets no
// reply leaves the list after the reply timeout, but for as long again a reply that fits it is
// taken for its late reply and dropped. A client that goes away leaves its requests in flight
// behind, so their late replies are dropped instead of reaching the next asker.
class ReplyRouter {
public:
    // What a message from a modem answers.
    struct Answer {
        bool answered = false;         // it answers a request...
        ReplyClient* client = nullptr; // ...of this client, or of one that has gone (nullptr)
        quint64 request = 0;           // ...its number
        std::vector<MsgData> release;  // frames of waiting requests that may go to the modem now
        bool late = false;             // it is the late reply of a request that timed out
        QString misfit;                // it fits no request in flight: why not the oldest's
    };
    // A request that waited for its reply in vain.
    struct Expired {
        QByteArray field;
        ReplyClient* client = nullptr; // nullptr when its client has gone meanwhile
        quint64 request = 0;
        bool sent = true; // false: it waited for its modem's turn until its time was up
    };

    ReplyRouter() { clock_.start(); }

    // Forgets every request and applies the options.
    void reset(const ReplyOptions& options);
    qint64 now() const { return clock_.elapsed(); }
    qint64 replyTimeoutMs() const { return options_.replyTimeoutMs; }

    // A client's request for a modem, already cut into data frames. Returns the frames that go
    // out now, stamped with the time and the request's number (in *number when given); with one
    // request in flight per modem the others wait for the modem's turn.
    std::vector<MsgData> request(const QByteArray& field, ReplyClient* client,
                                 std::vector<MsgData> frames, qint64 now, quint64* number = nullptr,
                                 const ReplyCheck& check = {});
    // A request whose modem is not known (transparent mode): only who asked last is kept.
    void noteSender(ReplyClient* client) { latest_ = client; }
    // A complete message from a modem. Requests to it that ran out of time leave first.
    Answer reply(const QByteArray& field, QByteArrayView data, qint64 now,
                 std::vector<Expired>& expired);
    // The modem's router could not deliver a request: the oldest in flight to it ends now (in
    // `ended`). Returns the frames that may go now.
    std::vector<MsgData> undelivered(const QByteArray& field, qint64 now,
                                     std::vector<Expired>& ended);
    // Drops the requests whose reply timeout has run out; returns the frames that may go now.
    std::vector<MsgData> expire(qint64 now, std::vector<Expired>& expired);
    // Requests whose frames were dropped before they left wait for no reply: they leave the
    // lists now (their clients in `withdrawn`, nullptr for a gone one), so a later reply is not
    // taken for theirs. Returns the frames that may go now.
    std::vector<MsgData> withdraw(const std::vector<quint64>& requests, qint64 now,
                                  std::vector<Expired>& withdrawn);
    // Whether requests wait for the modem's turn.
    bool waiting(const QByteArray& field) const {
        const auto modem = modems_.constFind(field);
        return modem != modems_.cend() && !modem->waiting.empty();
    }
    // When the next request or late-reply window runs out, or -1 when none is open.
    qint64 nextDeadline() const;
    // The client has gone: its waiting requests are dropped.
    void forget(ReplyClient* client);
    // Told of each request, reply and time-out from now on (nullptr: nobody); kept by reset().
    void setObserver(ReplyObserver* observer) { observer_ = observer; }

    // Data that answers no request goes to whoever asked this modem last, else to whoever
    // asked anything last (either may be nullptr).
    ReplyClient* lastAskerOf(const QByteArray& field) const { return askedBy_.value(field); }
    ReplyClient* latestRequester() const { return latest_; }
    // A request that someone waits on was made now; when the last was (-1: never).
    void noteForegroundRequest() { foregroundAt_ = now(); }
    qint64 lastForegroundRequestAt() const { return foregroundAt_; }

private:
    struct InFlight {
        ReplyClient* client;
        qint64 deadline; // in flight: of its reply; timed out: of its late reply's window
        quint64 request;
        ReplyCheck check;
    };
    struct Waiting {
        ReplyClient* client;
        std::vector<MsgData> frames;
        quint64 request;
        qint64 deadline; // nobody waits for a reply after it
        ReplyCheck check;
    };
    struct Modem {
        std::deque<InFlight> inFlight;
        std::deque<InFlight> timedOut; // whose late replies may still come
        std::deque<Waiting> waiting;
        bool idle() const { return inFlight.empty() && timedOut.empty() && waiting.empty(); }
    };

    void dropExpired(const QByteArray& field, Modem& modem, qint64 now,
                     std::vector<Expired>& expired);
    bool held(const Modem& modem) const;
    // The next waiting request's frames, when the modem is free for it.
    std::vector<MsgData> sendWaiting(Modem& modem, qint64 now);
    // Runs drop() on every modem's lists, then releases what may go and forgets empty modems.
    std::vector<MsgData> dropFromEach(qint64 now,
                                      const std::function<void(const QByteArray&, Modem&)>& drop);

    ReplyOptions options_;
    QElapsedTimer clock_;
    QHash<QByteArray, Modem> modems_;
    QHash<QByteArray, ReplyClient*> askedBy_;
    ReplyClient* latest_ = nullptr;
    qint64 foregroundAt_ = -1;
    ReplyObserver* observer_ = nullptr;
    quint64 lastRequest_ = 0;
};
