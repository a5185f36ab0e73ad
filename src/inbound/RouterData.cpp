#include "inbound/RouterData.h"

#include "base/EventLog.h"
#include "devices/DeviceTable.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <algorithm>

namespace {
constexpr int kDataReceived = 0x70;
// Unfinished messages kept at most; the oldest goes first. Only a stream of first fragments
// from ever new addresses that never finish can reach it.
constexpr size_t kMaxUnfinished = 1024;

RouterDataAssembly::iterator findLast(RouterDataAssembly& list, const QString& sn) {
    auto found =
        std::find_if(list.rbegin(), list.rend(), [&](const tmpMsg& m) { return m.SN == sn; });
    return found == list.rend() ? list.end() : std::prev(found.base());
}
void queueForClients(DecoderContext& ctx, QByteArrayView data, QByteArrayView field) {
    MsgData record(data);
    record.From = field.toByteArray();
    ctx.link.ToTcpQueue.append(std::move(record));
}

// The row of the sender of data received whole is marked; receivedFrom is that row.
int decodeData(DecoderContext& ctx, Message& msg, int& receivedFrom) {
    const int next = msg.endMarkerIndex() + 1;
    if (msg.bodySize() < kDataHeader) {
        LogLine(ctx, QStringLiteral("parsing error1")); // too short for its fixed fields
        return next;
    }
    const QByteArrayView body = msg.body();
    const int handle = msg.at(0);
    const int fragment = msg.at(1);
    const int fcount = fragment >> 4;
    const int fnum = fragment & 0x0F;
    const QByteArrayView field = body.sliced(2, 9);
    const QString address = AddressFieldText(field);
    const QByteArrayView data = body.sliced(kDataHeader);

    auto accept = [&](QByteArrayView shown) {
        const int sender = IsAliasField(field)
                               ? ctx.table.FindRowByAlias(address, DeviceTable::Pick::Last)
                               : ctx.table.FindRowBySN(address, DeviceTable::Pick::Last);
        receivedFrom = sender;
        if (ctx.logLines)
            ctx.log.LogPrintWith([&](QString& line) {
                const char bytes[] = {char(handle), char(fragment)};
                AppendPieces(line, {u"DATA REС: Dest = ",
                                    address,
                                    u" Handle = ",
                                    {QByteArrayView(bytes, 1), HexBlank::None},
                                    u" fid = ",
                                    {QByteArrayView(bytes + 1, 1), HexBlank::None},
                                    u" Data : ",
                                    {shown, HexBlank::Before}});
            });
    };

    RouterDataAssembly& list = ctx.arr_Msg;
    if (fcount == 1) {
        CheckByte(ctx, msg);
        if (EndMarker(ctx, msg)) {
            accept(data);
            queueForClients(ctx, data, field);
        }
        return next;
    }
    if (fnum == 1) {
        // A new first fragment shadows an unfinished message from the same sender for good.
        if (auto older = findLast(list, address); older != list.end()) list.erase(older);
        if (list.size() >= kMaxUnfinished) list.erase(list.begin());
        list.push_back({address, fnum, fcount, data.toByteArray()});
        CheckByte(ctx, msg);
        if (EndMarker(ctx, msg)) accept(data);
        return next;
    }
    auto element = findLast(list, address);
    if (element == list.end()) return next; // no first fragment: dropped silently
    if (element->Len() + data.size() > kAMsgBufSize) {
        list.erase(element);
        LogLine(ctx, QStringLiteral("Сообщение от ") + address +
                         QStringLiteral(" длиннее %1 байт: фрагменты отброшены").arg(kAMsgBufSize));
        return next;
    }
    element->fnum = fnum;
    element->fcount = fcount;
    element->Msg.append(data);
    CheckByte(ctx, msg);
    QByteArray complete;
    if (fnum == fcount) {
        // Forwarded before the end-marker test: the message is whole either way.
        complete = std::move(element->Msg);
        list.erase(element);
        queueForClients(ctx, complete, field);
    }
    if (EndMarker(ctx, msg)) accept(fnum == fcount ? QByteArrayView(complete) : data);
    return next;
}
} // namespace

int DecodeRouterData(DecoderContext& ctx, Message& msg) {
    int receivedFrom = -1;
    const int next = decodeData(ctx, msg, receivedFrom);
    // Only the latest sender shows the marker, whatever became of this frame.
    ctx.table.MoveMarker(kDataReceived, receivedFrom);
    return next;
}
