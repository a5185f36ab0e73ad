#pragma once

#include "bridge/AccessPolicy.h"
#include "bridge/ModbusGateway.h"
#include "bridge/ReplyRouter.h"
#include "bridge/Server.h"
#include "bridge/Server2.h"

#include <QTimer>
#include <functional>
#include <memory>

// Clients turned away by a server, by cause.
struct Refusals {
    quint64 notAllowed = 0; // address outside the allow-list
    quint64 tooMany = 0;    // the connection limit was reached
};

// The servers and the traffic between them: requests to the coordinator, router data to
// the client that asked for it. Queued records move as soon as their receiver exists.
class Bridge : public QObject {
    Q_OBJECT
public:
    explicit Bridge(BridgeContext ctx);
    ~Bridge() override;

    // Who may connect, from the next start of a server on.
    void setAccess(const AccessPolicy& access) { access_ = access; }
    // Records for the coordinator wait at most this many while it cannot take them.
    void setWaitingLimit(int limit) { waitingLimit_ = limit; }
    // How long a connection of the primary port and of the gateway may stay without a read or
    // a send (seconds, 0: for ever); taken at each start of a server.
    void setIdleTimeouts(int primaryS, int gatewayS) {
        primaryIdleS_ = primaryS;
        gatewayIdleS_ = gatewayS;
    }
    // A running listener is stopped first. False when the port cannot be bound.
    bool startPrimary(quint16 port);
    bool startSecondary(quint16 port);
    // The Modbus TCP gateway; it shares the primary server's reply matching, so it starts
    // after the primary server and stops before it.
    bool startGateway(quint16 port, int inFlightLimit);
    void stopPrimary();
    void stopSecondary();
    void stopGateway();

    // Told of every request, reply and time-out of the reply correlation.
    void setObserver(ReplyObserver* observer) { router_.setObserver(observer); }
    const Refusals& refusals() const { return refusals_; }
    const Refusals& gatewayRefusals() const { return gatewayRefusals_; }

    TSrvDaemon* Srv() const { return Srv_.get(); }
    TSrvDaemon2* Srv2() const { return Srv2_.get(); }
    ModbusGateway* gateway() const { return gateway_.get(); }

    // Moves queued records to the coordinator and to the clients, as far as they can go now.
    void pump();
    // A request of a client inside the program (the poller) for the meter behind the modem at
    // this address field: it joins the modem's list like any client's, and its reply or its
    // end reaches the client. Returns the request's number.
    quint64 ask(ReplyClient& client, const QByteArray& field, QByteArrayView rtu, quint8& sequence);
    qint64 replyTimeoutMs() const { return router_.replyTimeoutMs(); }
    // Whether requests wait for the modem's turn (a client's, or the poller's own).
    bool waitingFor(const QByteArray& field) const { return router_.waiting(field); }
    // Whether a client has asked a modem within the last `ms`.
    bool clientsAsking(qint64 ms) const {
        const qint64 at = router_.lastForegroundRequestAt();
        return at >= 0 && router_.now() - at < ms;
    }
    // The modem's router reported it could not deliver data: its oldest request ends now.
    void deliveryFailed(const QByteArray& field);

private:
    void toCoordinator();
    void dropOldestWaiting();
    // A client has gone: its requests go too.
    void forgetClient(TSrv* client);
    // Counts and logs records for the coordinator dropped for the reason the text gives.
    void noteDropped(int dropped, const QString& text);
    // Client requests older than the reply timeout: nobody waits for their replies any more.
    void dropStale();
    // Client requests while the boot loader owns the line.
    void dropDuringUpdate();
    // Drops the records for the coordinator for which drop() holds; returns how many went.
    int dropUnsent(const std::function<bool(const MsgData&)>& drop);
    // Requests dropped before they left wait for no reply: a client still there hears so at
    // once, and the modem's next request may go.
    void withdraw(const std::vector<quint64>& requests);
    void toClients();
    void admitLikePrimary(TSrvBase& server, Refusals& refusals);
    ReplyClient* strayClient(const MsgData& record, const std::vector<TSrv*>& open) const;
    void sendToModems(std::vector<MsgData> frames);
    void logExpired(const std::vector<ReplyRouter::Expired>& expired);
    // Logs the text and the modem, and tells a client still there that no reply comes.
    void endRequest(const ReplyRouter::Expired& request, const QString& text);
    void armExpiry();
    void onExpiry();

    BridgeContext ctx_;
    AccessPolicy access_;
    int waitingLimit_ = 1000;
    int primaryIdleS_ = 0;
    int gatewayIdleS_ = 0;
    bool innerAsked_ = false; // a client inside the program has asked: replies have a taker
    ReplyRouter router_;
    Refusals refusals_;
    Refusals gatewayRefusals_;
    QTimer expiry_;
    std::unique_ptr<TSrvDaemon> Srv_;
    std::unique_ptr<TSrvDaemon2> Srv2_;
    std::unique_ptr<ModbusGateway> gateway_;
};
