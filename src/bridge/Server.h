#pragma once

#include "bridge/ReplyCheck.h"
#include "bridge/SRVClass.h"

class ReplyRouter;

// Requests are cut into pieces of at most this many bytes, one data frame each.
inline constexpr int kMaxPiece = 240;
inline constexpr quint8 kDataFrameType = 0x81;
inline constexpr int kDataSentMarker = 0x60;

// A request cut into data frames for the modem with this address field, each piece with the
// next sequence byte.
std::vector<MsgData> DataFrames(const QByteArray& field, QByteArrayView request, quint8& sequence,
                                qint64 client);
// A client's request joins its modem's list of unanswered requests; what may go now goes to
// the coordinator's queue. Returns the request's number, which its reply or time-out carries.
quint64 QueueRequest(BridgeContext& ctx, ReplyRouter& router, const QByteArray& field,
                     ReplyClient* client, std::vector<MsgData> frames, const ReplyCheck& check);

// One application client of the primary server.
class TSRVThrd : public TSrv {
    Q_OBJECT
public:
    TSRVThrd(BridgeContext& ctx, ReplyRouter& router, QTcpSocket* socket, qint64 id);

    quint8 count_trans = 1; // sequence byte of the next data frame

Q_SIGNALS:
    void queued();

protected:
    void onReceived(const QByteArray& bytes) override;

private:
    ReplyRouter& router_;
    bool toldUpdate_ = false; // its requests were refused during a firmware update
};

// The primary listener for application clients.
class TSrvDaemon : public TSrvBase {
    Q_OBJECT
public:
    TSrvDaemon(BridgeContext& ctx, ReplyRouter& router);
    ~TSrvDaemon() override;

Q_SIGNALS:
    void queued();

protected:
    std::unique_ptr<TSrv> createConnection(QTcpSocket* socket, qint64 id) override;

private:
    ReplyRouter& router_;
};
