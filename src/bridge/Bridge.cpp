/*
 * Carries records between the clients and the coordinator, which is reached over the serial port
 * or over its own TCP connection. pump() empties both queues as far as receivers exist, and
 * router_ pairs each reply with the request that is waiting for it. Requests also end without a
 * reply, by time-out, failed delivery or removal from the queue; the client is then told and the
 * modem's next frames join the queue. The servers, the router and the single-shot timer share this
 * state, so the order of steps within each method matters.
 */
#include "bridge/Bridge.h"

#include "base/EventLog.h"
#include "link/CoordinatorLink.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <algorithm>
#include <climits>

namespace {
// Frames of a client inside the program name no connection a failed serial write could end.
constexpr qint64 kNoConnection = 0;
} // namespace

Bridge::Bridge(BridgeContext ctx) : ctx_(std::move(ctx)) {
    // The timer covers one deadline at a time; armExpiry() sets it for the nearest one.
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &Bridge::onExpiry);
}

Bridge::~Bridge() {
    // The gateway goes first because its connections work with the router that stopPrimary()
    // resets.
    stopGateway();
    stopPrimary();
    stopSecondary();
}

bool Bridge::startPrimary(quint16 port) {
    stopPrimary();
    // The reply options are read here, so changed settings take effect at the next start of the
    // primary server.
    router_.reset(ctx_.replyOptions ? ctx_.replyOptions() : ReplyOptions{});
    Srv_ = std::make_unique<TSrvDaemon>(ctx_, router_);
    connect(Srv_.get(), &TSrvDaemon::queued, this, &Bridge::pump);
    connect(Srv_.get(), &TSrvBase::connectionOpened, this, [this] {
        ctx_.link.ToTcpQueue.clear(); // a new client starts without stale answers
    });
    connect(Srv_.get(), &TSrvBase::connectionFinished, this, &Bridge::forgetClient);
    admitLikePrimary(*Srv_, refusals_);
    Srv_->setIdleTimeout(primaryIdleS_ * 1000);
    return Srv_->listen(port);
}

void Bridge::admitLikePrimary(TSrvBase& server, Refusals& refusals) {
    server.setBindAddress(access_.bind);
    // Runs for each new connection; an empty text admits it, any other text is the reason for
    // refusal. The counters are held by reference, so they must outlive the server.
    server.setAdmission([this, &refusals, &server](const QHostAddress& peer, int openCount) {
        const QString who = QStringLiteral("Отказано в подключении IP:") + peer.toString();
        // The address is checked before makeRoom(), so a peer outside the list never costs a
        // connected client its place.
        if (!access_.admits(peer)) {
            ++refusals.notAllowed;
            return who + QStringLiteral(": адрес не входит в список разрешенных");
        }
        // With a limit of 64 and 64 open, a successful makeRoom() lowers the local count to 63 and
        // the new client gets in. Without room the count stays 64 and the client is refused.
        if (openCount >= access_.maxClients && server.makeRoom()) --openCount;
        if (openCount >= access_.maxClients) {
            ++refusals.tooMany;
            return who + QStringLiteral(": уже открыто подключений %1 (предел)").arg(openCount);
        }
        return QString();
    });
}

bool Bridge::startGateway(quint16 port, int inFlightLimit) {
    stopGateway();
    gateway_ = std::make_unique<ModbusGateway>(ctx_, router_, inFlightLimit);
    connect(gateway_.get(), &ModbusGateway::queued, this, &Bridge::pump);
    connect(gateway_.get(), &TSrvBase::connectionFinished, this, &Bridge::forgetClient);
    admitLikePrimary(*gateway_, gatewayRefusals_);
    gateway_->setIdleTimeout(gatewayIdleS_ * 1000);
    return gateway_->listen(port);
}

void Bridge::forgetClient(TSrv* client) {
    router_.forget(client);
    // Requests still waiting for the coordinator go with their client: a write must not reach a
    // meter later for nobody.
    dropUnsent([asker = static_cast<const ReplyClient*>(client)](const MsgData& r) {
        return r.Asker == asker;
    });
    // A modem freed of the gone client's request may take the next one now.
    QMetaObject::invokeMethod(this, &Bridge::pump, Qt::QueuedConnection);
}

void Bridge::stopGateway() {
    gateway_.reset();
}

bool Bridge::startSecondary(quint16 port) {
    stopSecondary();
    Srv2_ = std::make_unique<TSrvDaemon2>(ctx_);
    connect(Srv2_.get(), &TSrvDaemon2::received, this, &Bridge::pump);
    // Queued, so the records that waited for a coordinator are sent from the event loop and not
    // from inside the server's own signal.
    connect(Srv2_.get(), &TSrvBase::connectionOpened, this, &Bridge::pump, Qt::QueuedConnection);
    Srv2_->setBindAddress(access_.bind);
    return Srv2_->listen(port);
}

void Bridge::stopPrimary() {
    // The server goes before the router is reset, so no connection is left that could still use
    // the old entries.
    Srv_.reset();
    router_.reset({});
    expiry_.stop();
}

void Bridge::stopSecondary() {
    Srv2_.reset();
}

// The order matters: requests go out first, then replies are handed over, and these can put
// further requests into the queue for the second pass. A frame queued during toClients() would
// otherwise lie there until the next pump.
void Bridge::pump() {
    toCoordinator();
    toClients();
    // Replies and time-outs free requests that waited for their modem or their connection.
    toCoordinator();
    // A running timer is left alone; if it fires before anything is due, onExpiry() arms it again.
    if (!expiry_.isActive()) armExpiry();
}

// Sends until the queue is empty or the link cannot take more. Without ComLink the records go to
// the coordinator's TCP connection, otherwise to the serial port; while neither is there they stay
// queued up to waitingLimit_.
void Bridge::toCoordinator() {
    MsgQueue& queue = ctx_.link.ToCoordQueue;
    // Done before any sending, so that a link that comes back does not carry requests whose
    // clients have already given up.
    dropStale();
    while (!queue.isEmpty()) {
        if (!ctx_.link.ComLink) {
            if (ctx_.link.BootloaderMode) dropDuringUpdate(); // the update's own packets go on
            if (queue.isEmpty()) return;
            const std::vector<TSrv*> coordinators =
                Srv2_ ? Srv2_->connections() : std::vector<TSrv*>{};
            if (coordinators.empty()) return dropOldestWaiting(); // waits for a coordinator
            const MsgData record = queue.take();
            // The newest connection: a coordinator that reconnected while its old connection
            // still looks open is the one listening.
            if (coordinators.back()->send("to TCP2:", record)) ++ctx_.link.counters.framesOut;
            continue;
        }
        if (!ctx_.coordinator.isOpen()) return dropOldestWaiting(); // the port comes back
        // On the serial port nothing is taken from the queue during an update: client requests are
        // dropped and the other records stay for later.
        if (ctx_.link.BootloaderMode) return dropDuringUpdate();
        const MsgData record = queue.take();
        const bool sent = ctx_.coordinator.SendToCoordinator(record);
        ctx_.log.LogPlainWith([&record](QString& line) {
            AppendPieces(line, {u"to Com:", {record.Msg, HexBlank::Before}});
        });
        if (!sent) {
            // The port closed meanwhile: the client that sent this is not left waiting.
            withdraw({record.Request});
            if (Srv_)
                for (TSrv* client : Srv_->connections())
                    if (client->ID() == record.Client) client->finish();
        }
    }
}

void Bridge::dropStale() {
    if (ctx_.link.ToCoordQueue.isEmpty()) return; // no clock read for every read of the port
    // With a timeout of 5000 ms at time 60000 the bound is 55000: a request queued at 54999 goes,
    // one queued at 55000 stays. Records without an asker are no client requests and are kept.
    const qint64 oldest = router_.now() - router_.replyTimeoutMs();
    const int dropped =
        dropUnsent([oldest](const MsgData& r) { return r.Asker && r.Queued < oldest; });
    noteDropped(dropped, QStringLiteral(" Отброшено запросов клиентов, ждавших координатора "
                                        "дольше таймаута ответа - %1"));
}

void Bridge::dropDuringUpdate() {
    // A dropped request may free its modem for the next one, which goes too.
    int dropped = 0;
    // Each pass can queue the next request of a freed modem through withdraw(), so the passes go
    // on until one finds nothing to drop.
    while (const int more = dropUnsent([](const MsgData& r) { return r.Asker != nullptr; }))
        dropped += more;
    noteDropped(dropped, QStringLiteral(" Идет обновление ПО координатора: отброшено запросов "
                                        "клиентов - %1"));
}

void Bridge::dropOldestWaiting() {
    MsgQueue& queue = ctx_.link.ToCoordQueue;
    // With a limit of 1000 and 1003 records waiting, the three at the front go.
    const int excess = queue.count() - waitingLimit_;
    if (excess <= 0) return;
    std::vector<quint64> requests;
    // The numbers are only collected here; withdraw() changes the same queue and may append to it,
    // which would upset a count taken beforehand. A record whose number is 0 belongs to no tracked
    // request.
    for (int i = 0; i < excess; ++i)
        if (const MsgData oldest = queue.take(); oldest.Request) requests.push_back(oldest.Request);
    withdraw(requests);
    noteDropped(excess, QStringLiteral(" Координатор недоступен: отброшено самых старых записей "
                                       "для координатора - %1"));
}

// Removes the matching records in one pass and withdraws their requests afterwards, because
// withdraw() edits the queue that removeIf() is still walking through. The result counts the
// matching records, not the further frames that withdraw() removes.
int Bridge::dropUnsent(const std::function<bool(const MsgData&)>& drop) {
    std::vector<quint64> requests;
    const int dropped = ctx_.link.ToCoordQueue.removeIf([&](const MsgData& r) {
        if (!drop(r)) return false;
        if (r.Request) requests.push_back(r.Request);
        return true;
    });
    withdraw(requests);
    return dropped;
}

// Ends requests that did not leave whole. The queue is cleaned first, then the router lets go of
// them and gives the frames that may go next, and the clients are told last. A gateway connection
// reacts to noReply() by starting its next waiting request, so queue and router must be settled by
// then.
void Bridge::withdraw(const std::vector<quint64>& requests) {
    if (requests.empty()) return;
    // The request's other frames go too: part of a request reaches a meter for nobody.
    ctx_.link.ToCoordQueue.removeIf([&requests](const MsgData& r) {
        return r.Request &&
               std::find(requests.begin(), requests.end(), r.Request) != requests.end();
    });
    std::vector<ReplyRouter::Expired> withdrawn;
    sendToModems(router_.withdraw(requests, router_.now(), withdrawn));
    for (const ReplyRouter::Expired& request : withdrawn)
        if (request.client) request.client->noReply(request.field, request.request);
}

// A count of zero changes nothing, so callers need not check it. The text must hold a %1 for the
// count.
void Bridge::noteDropped(int dropped, const QString& text) {
    if (dropped <= 0) return;
    ctx_.link.counters.queueDrops += quint64(dropped);
    ctx_.log.LogPlain(text.arg(dropped));
}

// Picks a taker for a reply that matched no request: the last asker of that modem, else the latest
// requester of any modem, else the newest connection. Only connections of the primary server
// qualify, since the gateway can do nothing with a reply it did not ask for. Null when none is
// open.
ReplyClient* Bridge::strayClient(const MsgData& record, const std::vector<TSrv*>& open) const {
    const auto isOpen = [&open](ReplyClient* client) {
        // Compares pointers only, so a client the router remembers is not touched unless it is
        // found among the open ones.
        return client && std::find(open.begin(), open.end(), client) != open.end();
    };
    if (ReplyClient* asked = router_.lastAskerOf(record.From); isOpen(asked)) return asked;
    if (ReplyClient* latest = router_.latestRequester(); isOpen(latest)) return latest;
    return open.empty() ? nullptr : open.back();
}

void Bridge::toClients() {
    MsgQueue& queue = ctx_.link.ToTcpQueue;
    while (!queue.isEmpty()) {
        const std::vector<TSrv*> open = Srv_ ? Srv_->connections() : std::vector<TSrv*>{};
        const bool gatewayClients = gateway_ && !gateway_->connections().empty();
        // innerAsked_ is never cleared, so after the first ask() replies no longer wait here for a
        // TCP client.
        if (open.empty() && !gatewayClients && !innerAsked_) return; // waits for a client
        MsgData record = queue.take();
        std::vector<ReplyRouter::Expired> expired;
        ReplyRouter::Answer answer = router_.reply(record.From, record.Msg, router_.now(), expired);
        logExpired(expired);
        // Only queues the modem's next frames; the second toCoordinator() in pump() sends them.
        sendToModems(std::move(answer.release));
        const auto dropped = [&record, this](const QString& why) {
            ctx_.log.LogPlain(QStringLiteral(" Ответ модема ") + AddressFieldText(record.From) +
                              QStringLiteral(" отброшен: ") + why);
        };
        // These three checks come before strayClient(), or a reply that is orphaned, late or
        // unfitting would be handed to a client that never asked for it.
        if (answer.answered && !answer.client) {
            dropped(QStringLiteral("запросивший процесс завершен"));
            continue;
        }
        if (answer.late) {
            dropped(QStringLiteral("пришел после таймаута ответа"));
            continue;
        }
        if (!answer.misfit.isEmpty()) {
            dropped(QStringLiteral("не отвечает запросу (") + answer.misfit + u')');
            continue;
        }
        // The gateway finds its transaction by this number, so it must be set before deliver().
        record.Request = answer.request;
        ReplyClient* client = answer.client ? answer.client : strayClient(record, open);
        if (!client) {
            dropped(QStringLiteral("нет клиента, который его ждет"));
            continue;
        }
        // With several clients the line says which one got the reply.
        const QString to =
            open.size() > 1 ? QStringLiteral(" (") + client->name() + u')' : QString();
        client->deliver(record, to);
    }
}

// Appends behind what is already queued and sends nothing; the caller or the next pump() has to
// move the queue.
void Bridge::sendToModems(std::vector<MsgData> frames) {
    for (MsgData& frame : frames)
        ctx_.link.ToCoordQueue.append(std::move(frame));
}

// A request that never left its modem's list gets a different text, which tells a busy modem from
// a silent one.
void Bridge::logExpired(const std::vector<ReplyRouter::Expired>& expired) {
    for (const ReplyRouter::Expired& request : expired)
        endRequest(request, request.sent
                                ? QStringLiteral(" Нет ответа от модема ")
                                : QStringLiteral(" Не отправлен запрос (модем занят дольше "
                                                 "таймаута ответа) к модему "));
}

void Bridge::endRequest(const ReplyRouter::Expired& request, const QString& text) {
    QString line = text + AddressFieldText(request.field);
    if (request.client) line += QStringLiteral(" (") + request.client->name() + u')';
    ctx_.log.LogPlain(line);
    if (request.client) request.client->noReply(request.field, request.request);
}

// Queues a request for a client inside the program under the same reply matching as the TCP
// clients.
quint64 Bridge::ask(ReplyClient& client, const QByteArray& field, QByteArrayView rtu,
                    quint8& sequence) {
    innerAsked_ = true;
    const quint64 number =
        QueueRequest(ctx_, router_, field, &client, DataFrames(field, rtu, sequence, kNoConnection),
                     ReplyCheck::ForRequest(rtu));
    // The pump runs later from the event loop, so the caller holds the number before that pump can
    // deliver the reply.
    QMetaObject::invokeMethod(this, &Bridge::pump, Qt::QueuedConnection);
    return number;
}

// Ends the request without waiting for its deadline. The frames this frees are only queued here
// and leave with the next pump.
void Bridge::deliveryFailed(const QByteArray& field) {
    std::vector<ReplyRouter::Expired> ended;
    sendToModems(router_.undelivered(field, router_.now(), ended));
    for (const ReplyRouter::Expired& request : ended)
        endRequest(request, QStringLiteral(" Запрос не доставлен модему "));
}

void Bridge::armExpiry() {
    const qint64 deadline = router_.nextDeadline();
    // A negative value means that no request has a deadline, and the timer stays off.
    if (deadline < 0) return;
    // A deadline of 61500 at time 60000 gives 1500 ms. One already past gives 0 and fires on the
    // next turn of the event loop; one too far for an int is cut, and the early firing just arms
    // the timer again.
    expiry_.start(int(std::clamp<qint64>(deadline - router_.now(), 0, INT_MAX)));
}

void Bridge::onExpiry() {
    std::vector<ReplyRouter::Expired> expired;
    std::vector<MsgData> release = router_.expire(router_.now(), expired);
    // Clients are told before toCoordinator() runs, so requests they start in response go out in
    // the same turn.
    logExpired(expired);
    sendToModems(std::move(release));
    toCoordinator();
    armExpiry();
}
