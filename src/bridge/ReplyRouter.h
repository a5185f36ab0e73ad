#pragma once

#include <QByteArray>
#include <QHash>

class TSrv;

// Which client asked which modem last, so a modem's data goes back to the client that asked
// for it. Data nobody asked for goes to the client that sent the latest request.
class ReplyRouter {
public:
    void noteRequest(const QByteArray& addressField, TSrv* client);
    void forget(TSrv* client);
    // The client for data from this modem (empty field: unknown sender), or none.
    TSrv* clientFor(const QByteArray& addressField) const;
    TSrv* latestRequester() const { return latest_; }

private:
    QHash<QByteArray, TSrv*> askedBy_;
    TSrv* latest_ = nullptr;
};
