#pragma once

#include "link/MsgData.h"

#include <QString>

// Whoever asks a modem through the reply matching: a client connection, or a part of the
// program itself (the poller). Its replies and time-outs come back here.
class ReplyClient {
public:
    virtual ~ReplyClient() = default;
    // How the log names it: "Процесс 3".
    virtual QString name() const = 0;
    // A modem's reply to this client's oldest request to it (the note says who got it when
    // several clients are open).
    virtual void deliver(const MsgData& reply, const QString& note) = 0;
    // This client's request (by its number) to the modem gets no reply: it timed out, or it was
    // dropped before it left.
    virtual void noReply(const QByteArray& field, quint64 request) = 0;
    // Asks for the program itself (the poller), with nobody waiting on the reply: its requests
    // make way for those of clients that are.
    virtual bool background() const { return false; }
};
