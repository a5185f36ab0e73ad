#pragma once

#include "bridge/MbapParser.h"
#include "bridge/SRVClass.h"

#include <deque>
#include <optional>

class ReplyRouter;

// One Modbus TCP client of the gateway. Each request becomes the RTU frame of the meter whose
// device-table address is the unit id, sent as data frames and matched to its reply like any
// other client's request. Replies return under the request's transaction id, in whatever order
// the meters answer.
class ModbusTcpConnection : public TSrv {
    Q_OBJECT
public:
    ModbusTcpConnection(BridgeContext& ctx, ReplyRouter& router, QTcpSocket* socket, qint64 id,
                        int inFlightLimit);

    void deliver(const MsgData& reply, const QString& note) override;
    void noReply(const QByteArray& field, quint64 request) override;
    bool busy() const override { return !sent_.empty() || !waiting_.empty(); }
    int inFlight() const { return int(sent_.size()); }

Q_SIGNALS:
    void queued();

protected:
    void onReceived(const QByteArray& bytes) override;

private:
    struct Transaction {
        quint16 id;
        quint8 unit;
        quint8 function;
        QByteArray field;    // the modem's address field
        quint64 request = 0; // its number in the reply matching
    };

    // Starts the waiting requests while fewer than the limit are in flight.
    void startWaiting();
    void start(const MbapRequest& request);
    // The transaction of that request (by its number in the reply matching).
    std::optional<Transaction> take(quint64 request);
    void answer(const Transaction& t, QByteArrayView pdu);
    // After a malformed header: closes once the requests before it are answered.
    void finishWhenAnswered();
    // Answers the exception; `request` is the ADU when it was not logged yet.
    void refuse(const Transaction& t, quint8 code, const QString& why,
                const QByteArray& request = {});

    ReplyRouter& router_;
    MbapParser parser_;
    const int limit_;
    quint8 count_trans = 1; // sequence byte of the next data frame
    std::deque<MbapRequest> waiting_;
    std::vector<Transaction> sent_; // oldest first
    bool closing_ = false;          // a malformed header came: nothing more is read
    const QString note_; // " (Шлюз Modbus TCP, процесс 3)" after traffic lines
};

// The Modbus TCP listener.
class ModbusGateway : public TSrvBase {
    Q_OBJECT
public:
    ModbusGateway(BridgeContext& ctx, ReplyRouter& router, int inFlightLimit);
    ~ModbusGateway() override;

Q_SIGNALS:
    void queued();

protected:
    std::unique_ptr<TSrv> createConnection(QTcpSocket* socket, qint64 id) override;

private:
    ReplyRouter& router_;
    int inFlightLimit_;
};
