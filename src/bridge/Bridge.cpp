#include "bridge/Bridge.h"

#include "link/CoordinatorLink.h"
#include "link/Frame.h"
#include "shell/EventLog.h"

#include <algorithm>

Bridge::Bridge(BridgeContext ctx) : ctx_(std::move(ctx)) {}

Bridge::~Bridge() {
    stopPrimary();
    stopSecondary();
}

bool Bridge::startPrimary(quint16 port) {
    stopPrimary();
    Srv_ = std::make_unique<TSrvDaemon>(ctx_, router_);
    connect(Srv_.get(), &TSrvDaemon::queued, this, &Bridge::pump);
    connect(Srv_.get(), &TSrvBase::connectionOpened, this, [this] {
        ctx_.link.ToTcpQueue.clear(); // a new client starts without stale answers
    });
    connect(Srv_.get(), &TSrvBase::connectionFinished, this,
            [this](TSrv* client) { router_.forget(client); });
    return Srv_->listen(port);
}

bool Bridge::startSecondary(quint16 port) {
    stopSecondary();
    Srv2_ = std::make_unique<TSrvDaemon2>(ctx_);
    connect(Srv2_.get(), &TSrvDaemon2::received, this, &Bridge::pump);
    connect(Srv2_.get(), &TSrvBase::connectionOpened, this, &Bridge::pump, Qt::QueuedConnection);
    return Srv2_->listen(port);
}

void Bridge::stopPrimary() {
    Srv_.reset();
}

void Bridge::stopSecondary() {
    Srv2_.reset();
}

void Bridge::pump() {
    toCoordinator();
    toClients();
}

void Bridge::toCoordinator() {
    MsgQueue& queue = ctx_.link.ToCoordQueue;
    while (!queue.isEmpty()) {
        if (!ctx_.link.ComLink) {
            const std::vector<TSrv*> coordinators =
                Srv2_ ? Srv2_->connections() : std::vector<TSrv*>{};
            if (coordinators.empty()) return; // waits for a coordinator to connect
            const MsgData record = queue.take();
            // The newest connection: a coordinator that reconnected while its old connection
            // still looks open is the one listening.
            coordinators.back()->send("to TCP2:", record);
            continue;
        }
        const MsgData record = queue.take();
        ctx_.log.LogPlain(HexLine(u"to Com:", record.Msg));
        if (!ctx_.coordinator.SendToCoordinator(record)) {
            // The port closed meanwhile: the client that sent this is not left waiting.
            if (Srv_)
                for (TSrv* client : Srv_->connections())
                    if (client->ID() == record.Client) client->finish();
        }
    }
}

TSrv* Bridge::clientFor(const MsgData& record) const {
    const std::vector<TSrv*> open = Srv_ ? Srv_->connections() : std::vector<TSrv*>{};
    if (open.empty()) return nullptr;
    const auto isOpen = [&open](TSrv* client) {
        return std::find(open.begin(), open.end(), client) != open.end();
    };
    if (TSrv* asked = router_.clientFor(record.From); asked && isOpen(asked)) return asked;
    if (TSrv* latest = router_.latestRequester(); latest && isOpen(latest)) return latest;
    return open.back();
}

void Bridge::toClients() {
    MsgQueue& queue = ctx_.link.ToTcpQueue;
    while (!queue.isEmpty()) {
        TSrv* client = clientFor(queue.head());
        if (!client) return; // waits for a client
        client->send("to TCP:", queue.take());
    }
}
