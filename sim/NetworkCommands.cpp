// Commands aimed at the network: routers, the address table, forming, bridge mode.
#include "ModemNetwork.h"

#include "Bytes.h"

#include "Codes.h"

#include "link/ModemAddress.h"

#include <QTimer>
#include <algorithm>

namespace sim {

using namespace codes;

namespace {
constexpr int kMaxNeighbours = 18; // 11 + 13 * 18 body bytes still fit a frame
// Row number 2, SN 9, MAC 8, alias 8, network address 2, parent 2 and status 1 make 32 bytes.
constexpr int kRowSize = 32;

// Body layout of the addressed router commands: request number, SN (9), then the rest.
struct Addressed {
    quint8 handle = 0;
    // Both views point into the request body and last only as long as the handler runs, so a
    // delayed step must carry copies.
    QByteArrayView sn;
    QByteArrayView rest;
};

std::optional<Addressed> addressed(QByteArrayView body) {
    // Ten bytes are the least that pass, and they leave the rest empty; commands that take no
    // further data test for that.
    if (body.size() < 1 + address_field::kSize) return std::nullopt;
    return Addressed{quint8(body[0]), body.sliced(1, address_field::kSize),
                     body.sliced(1 + address_field::kSize)};
}

// The configuration blocks of 0x84: type, length, data; types 0x02, 0x03, 0x04 with their sizes.
bool validBlocks(QByteArrayView blocks) {
    // Checks the whole list before anything is applied, so routerConfig() can walk it without
    // checks of its own. The bytes 03 02 12 34 pass: type 0x03 expects size 2, and the position
    // moves from 0 to 4, the end. An unknown type expects -1, which no size equals.
    if (blocks.isEmpty()) return false;
    qsizetype at = 0;
    while (at < blocks.size()) {
        if (at + 2 > blocks.size()) return false;
        const quint8 type = quint8(blocks[at]);
        const int size = quint8(blocks[at + 1]);
        const int expected = type == 0x02 ? 5 : type == 0x03 ? 2 : type == 0x04 ? 4 : -1;
        if (size != expected || at + 2 + size > blocks.size()) return false;
        at += 2 + size;
    }
    return true;
}
} // namespace

void ModemNetwork::later(int delayMs, std::function<void()> step) {
    // The epoch is copied when the step is scheduled and compared when it is due. A step set in
    // epoch 0 is dropped if a restart has made it 1 by then.
    const int epoch = epoch_;
    QTimer::singleShot(scaled(delayMs), this, [this, epoch, step = std::move(step)] {
        if (epoch == epoch_) step();
    });
}

void ModemNetwork::routerConfig(QByteArrayView body) {
    const auto a = addressed(body);
    if (!a) return stateError(kErrStructure);
    const int r = routerBySnField(a->sn);
    if (r < 0 || !inTable(r)) return confirm(0xC4, a->handle, a->sn, kNotInTable, kCoordinator);
    if (!validBlocks(a->rest))
        return confirm(0xC4, a->handle, a->sn, kConfigUndefined, kCoordinator);
    // Asked only after the table and block checks, so a request that fails those does not touch
    // the router's refusal counter.
    if (naks_[r].refuseNext(faultsOf(r)))
        return confirm(0xC4, a->handle, a->sn, kSyncFail, kCoordinator);
    // The command is answered twice: at once for its acceptance, then after the scenario's
    // asynchronous delay for its outcome, with the same handle and SN.
    confirm(0xC4, a->handle, a->sn, kSyncOk, kCoordinator);
    Router& router = sc_.routers[r];
    const QByteArray sn = a->sn.toByteArray();
    const quint8 handle = a->handle;
    // A silent router cannot answer, so the coordinator reports the failure later and the router's
    // settings stay unchanged.
    if (faultsOf(r).silent)
        return later(sc_.timing.asyncMs,
                     [=, this] { confirm(0xC4, handle, sn, kAsyncFail, kCoordinator, 0); });
    // Each step skips two header bytes and the data: a 0x02 block with 5 data bytes takes 7.
    for (qsizetype at = 0; at < a->rest.size(); at += 2 + quint8(a->rest[at + 1])) {
        const QByteArrayView data = a->rest.sliced(at + 2, quint8(a->rest[at + 1]));
        if (a->rest[at] == 0x02)
            router.iface.setBytes(data);
        else if (a->rest[at] == 0x03)
            router.panId = ReadWord(data, 0);
        else
            router.channelMask = ReadLong(data, 0);
    }
    // Sent in the router's name, so the faults it has at that moment apply to the confirmation.
    later(sc_.timing.asyncMs, [=, this] { confirm(0xC4, handle, sn, kAsyncOk, r, 0); });
}

void ModemNetwork::addressTableCmd(QByteArrayView body) {
    if (body.size() == 1 && body[0] == 0x01) {
        table_.clear();
        return send(0xC5, {});
    }
    if (!body.isEmpty()) return stateError(kErrStructure);
    const int total = int(table_.size());
    // (255 - 2) / 32 gives 7, the most rows that fit after the two bytes of the total.
    const int perPage = std::clamp(set_.tableRows, 1, (255 - 2) / kRowSize);
    int row = 0;
    // The loop body runs at least once, so an empty table is still answered, with a total of 0.
    // Ten rows at 7 a page give two frames of 7 and 3 rows, both carrying the total 10, with row
    // numbers running on from 1 to 10.
    do {
        QByteArray page;
        page.append(Word(quint16(total)));
        for (int i = 0; i < perPage && row < total; ++i, ++row) {
            const Router& r = sc_.routers[table_[row]];
            page.append(Word(quint16(row + 1)));
            page.append(AddressFieldFromSN(r.sn));
            page.append(r.mac);
            page.append(r.alias);
            page.append(Word(r.nwk));
            page.append(Word(r.parent));
            page.append(char(r.status));
        }
        send(0xC5, page);
    } while (row < total);
}

void ModemNetwork::search(QByteArrayView body) {
    if (body.size() != 1 + 8) return stateError(kErrStructure);
    const quint8 handle = quint8(body[0]);
    const QByteArrayView mac = body.sliced(1);
    // The table is searched when the request arrives, so a change during the wait does not alter
    // which router was found; its silence is tested only at the end.
    int found = -1;
    for (int r : std::as_const(table_))
        if (sc_.routers[r].mac == mac) found = r;
    // One search runs at a time, whatever MAC it looks for.
    if (searching_) return send(0xC6, Bytes({handle, kSearchRunning}));
    searching_ = true;
    send(0xC6, Bytes({handle, kSyncOk}));
    later(sc_.timing.asyncMs, [=, this] {
        searching_ = false;
        const bool answers = found >= 0 && !faultsOf(found).silent;
        send(0xC6, Bytes({handle, answers ? kAsyncOk : kAsyncFail}), answers ? found : kCoordinator,
             0);
    });
}

void ModemNetwork::collect(QByteArrayView body) {
    const auto a = addressed(body);
    if (!a || !a->rest.isEmpty()) return stateError(kErrStructure);
    // The coordinator may collect its own neighbourhood; it is not in the table, so the table and
    // refusal checks are for routers only.
    int node = kCoordinator;
    if (a->sn != snField(kCoordinator)) {
        node = routerBySnField(a->sn);
        if (node < 0 || !inTable(node))
            return confirm(0xC8, a->handle, a->sn, kNotInTable, kCoordinator);
        if (naks_[node].refuseNext(faultsOf(node)))
            return confirm(0xC8, a->handle, a->sn, kSyncFail, kCoordinator);
    }
    if (collecting_.contains(node))
        return confirm(0xC8, a->handle, a->sn, kCollectRunning, kCoordinator);
    collecting_.insert(node);
    confirm(0xC8, a->handle, a->sn, kSyncOk, kCoordinator);
    const QByteArray sn = a->sn.toByteArray();
    const quint8 handle = a->handle;
    later(sc_.timing.asyncMs, [=, this] {
        // The mark goes before the silence test, so a failed collection can be asked for again.
        collecting_.remove(node);
        if (node != kCoordinator && faultsOf(node).silent)
            return confirm(0xC8, handle, sn, kAsyncFail, kCoordinator, 0);
        // Only a successful collection replaces the report, which neighbourList() then returns.
        report_ = node;
        confirm(0xC8, handle, sn, kAsyncOk, node, 0);
    });
}

void ModemNetwork::neighbourList(QByteArrayView body) {
    if (!body.isEmpty()) return stateError(kErrStructure);
    // Without a report, or when its router has left the table since, the answer is the fixed part
    // filled with zeros: 9 bytes of SN and two counts.
    if (!report_ || (*report_ != kCoordinator && !inTable(*report_)))
        return send(0xC9, QByteArray(11, '\0'));
    const int node = *report_;
    const QList<Neighbour>& neighbours =
        node == kCoordinator ? sc_.coordinator.neighbours : sc_.routers[node].neighbours;
    // Children are counted from the address table by their parent's address, not from the
    // neighbour list. A router naming itself as parent is not its own child.
    int children = 0;
    for (int r : std::as_const(table_))
        if (sc_.routers[r].parent == nwkOf(node) && r != node) ++children;
    const int count = std::min<int>(int(neighbours.size()), kMaxNeighbours);
    QByteArray answer = snField(node);
    answer.append(char(children));
    answer.append(char(count));
    for (int i = 0; i < count; ++i) {
        answer.append(AddressFieldFromSN(neighbours[i].sn));
        answer.append(Word(nwkOfSn(neighbours[i].sn)));
        answer.append(char(neighbours[i].linkQuality));
        answer.append(char(neighbours[i].relation));
    }
    send(0xC9, answer);
}

void ModemNetwork::exclude(QByteArrayView body) {
    const auto a = addressed(body);
    if (!a || !a->rest.isEmpty()) return stateError(kErrStructure);
    const int r = routerBySnField(a->sn);
    if (r < 0 || !inTable(r)) return confirm(0xCA, a->handle, a->sn, kNotInTable, kCoordinator);
    // Tested before the refusal counter, so a repeated request does not touch it; collect() has
    // these two the other way round.
    if (excluding_.contains(r))
        return confirm(0xCA, a->handle, a->sn, kExcludeRunning, kCoordinator);
    if (naks_[r].refuseNext(faultsOf(r)))
        return confirm(0xCA, a->handle, a->sn, kSyncFail, kCoordinator);
    excluding_.insert(r);
    confirm(0xCA, a->handle, a->sn, kSyncOk, kCoordinator);
    const QByteArray sn = a->sn.toByteArray();
    const quint8 handle = a->handle;
    // The router stays in the table until the delay is over, so other commands still reach it
    // meanwhile. Bridge mode ends with it, as the bridge must not point at a router outside the
    // table.
    later(sc_.timing.asyncMs, [=, this] {
        excluding_.remove(r);
        table_.removeAll(r);
        if (bridge_ == r) bridge_ = -1;
        confirm(0xCA, handle, sn, kAsyncOk, kCoordinator, 0);
    });
}

void ModemNetwork::formNetwork(QByteArrayView body) {
    if (body.size() != 1 || quint8(body[0]) > 1) return stateError(kErrStructure);
    const bool automatic = body[0] == 0x01;
    // A formed network is left as it is and only the answer tells so, while a second request
    // during forming is an error.
    if (formed_) return send(0xCB, QByteArray(1, char(automatic ? kFormedAuto : kFormedOnce)));
    if (forming_) return stateError(kErrCannotRun);
    send(0xCB, QByteArray(1, char(automatic ? kFormingAuto : kFormingOnce)));
    forming_ = true;
    sc_.coordinator.networkStatus = kStatusForming;
    joinRouters();
}

int ModemNetwork::depthOf(int router) const {
    int depth = 1;
    quint16 parent = sc_.routers[router].parent;
    // A parent address of 0 gives depth 1. The bound ends a parent loop: with three routers the
    // walk stops at depth 4.
    while (parent != 0x0000 && depth <= sc_.routers.size()) {
        const auto it = std::find_if(sc_.routers.begin(), sc_.routers.end(),
                                     [parent](const Router& r) { return r.nwk == parent; });
        if (it == sc_.routers.end()) break;
        parent = it->parent;
        ++depth;
    }
    return depth;
}

void ModemNetwork::joinRouters() {
    // Parents join before their children: one hop first, then two hops and so on.
    QList<int> order;
    // Routers already in the table, kept through a restart, do not join twice.
    for (int i = 0; i < sc_.routers.size(); ++i)
        if (!inTable(i)) order.append(i);
    // The stable sort keeps scenario order among routers of equal depth.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return depthOf(a) < depthOf(b); });
    const auto finish = [this] {
        forming_ = false;
        formed_ = true;
        sc_.coordinator.networkStatus = kStatusFormed;
    };
    for (int k = 0; k < order.size(); ++k) {
        const int r = order[k];
        const bool last = k == order.size() - 1;
        // Joins are spaced evenly: with a join time of 200 ms the first comes at 200 and the
        // second at 400, before scaling. The last one also ends the forming.
        later(sc_.timing.joinMs * (k + 1), [=, this] {
            const Router& router = sc_.routers[r];
            table_.append(r);
            QByteArray body = AddressFieldFromSN(router.sn) + router.mac + router.alias;
            body.append(Word(router.nwk));
            body.append(Word(router.parent));
            send(0xC3, body, kCoordinator, 0);
            if (last) finish();
        });
    }
    // With nobody left to join, no timer would end the forming, so it ends here.
    if (order.isEmpty()) finish();
}

void ModemNetwork::bridgeMode(QByteArrayView body) {
    if (body.size() != 2 * address_field::kSize) return stateError(kErrStructure);
    const QByteArrayView coordinator = body.first(address_field::kSize);
    const QByteArrayView router = body.sliced(address_field::kSize);
    if (coordinator != snField(kCoordinator)) return send(0xCC, QByteArray(1, char(kBridgeCannot)));
    // The coordinator's own SN in the router's place switches bridge mode off.
    if (router == coordinator) {
        bridge_ = -1;
        return send(0xCC, QByteArray(1, char(kBridgeOff)));
    }
    const int r = routerBySnField(router);
    if (r < 0 || !inTable(r)) return send(0xCC, QByteArray(1, char(kBridgeNotInTable)));
    // A single index holds the bridge, so a new router replaces the former one.
    bridge_ = r;
    send(0xCC, QByteArray(1, char(kBridgeOn)));
}

} // namespace sim
