#pragma once

#include <QByteArray>

// Told of every outcome of the reply correlation, whichever server the request came from.
// Called on the hot path of every request: implementations keep it cheap.
class ReplyObserver {
public:
    virtual ~ReplyObserver() = default;
    // A request for the modem at this address field, of this many bytes on the line.
    virtual void requested(const QByteArray& field, qint64 bytes) = 0;
    // A reply that answered a request sent replyMs ago.
    virtual void answered(const QByteArray& field, qint64 bytes, qint64 replyMs) = 0;
    // A reply that came after its request had timed out.
    virtual void late(const QByteArray& field, qint64 bytes) = 0;
    // A reply that answers no request: never asked for, or not fitting the request in flight.
    virtual void unmatched(const QByteArray& field, qint64 bytes) = 0;
    // A request that waited for its reply in vain.
    virtual void timedOut(const QByteArray& field) = 0;
    // A request the modem's router reported it could not deliver.
    virtual void undelivered(const QByteArray& field) = 0;
};
