/*
 * Turns what application clients send into work for the coordinator's queue. Normally a request is
 * matched to a modem by alias or address, cut into numbered data frames and given to the router,
 * which decides what may go now. In transparent mode the bytes are queued as they came, and during
 * a firmware update they are dropped. Each connection keeps its own sequence byte, and the
 * listener passes on its queued() signal.
 */
#include "bridge/Server.h"

#include "base/EventLog.h"
#include "base/GlobalUnit.h"
#include "bridge/ReplyRouter.h"
#include "bridge/RequestAddress.h"
#include "devices/DeviceTable.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

namespace {
const ServerTexts kPrimaryTexts{"Сервер запущен на порту ", "Процесс ", "Сервер остановлен"};
}

// A request of 500 bytes gives three frames with 240, 240 and 20 bytes, each led by its sequence
// byte and the address field. The caller's sequence is advanced in place, so the next request
// continues the numbering; an empty request gives no frames.
std::vector<MsgData> DataFrames(const QByteArray& field, QByteArrayView request, quint8& sequence,
                                qint64 client) {
    std::vector<MsgData> frames;
    for (qsizetype pos = 0; pos < request.size(); pos += kMaxPiece) {
        const QByteArrayView piece =
            request.sliced(pos, qMin<qsizetype>(kMaxPiece, request.size() - pos));
        MsgData frame =
            BuildFrame(kDataFrameType, QByteArray(1, char(sequence)) + field + piece.toByteArray());
        sequence = NextRollingByte(sequence);
        frame.Client = client;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A missing client counts as foreground, like one that does not call itself background.
quint64 QueueRequest(BridgeContext& ctx, ReplyRouter& router, const QByteArray& field,
                     ReplyClient* client, std::vector<MsgData> frames, const ReplyCheck& check) {
    quint64 number = 0;
    if (!client || !client->background()) router.noteForegroundRequest();
    // The modem may be busy with an earlier request; then these frames wait their turn.
    for (MsgData& frame :
         router.request(field, client, std::move(frames), router.now(), &number, check))
        ctx.link.ToCoordQueue.append(std::move(frame));
    return number;
}

TSRVThrd::TSRVThrd(BridgeContext& ctx, ReplyRouter& router, QTcpSocket* socket, qint64 id)
    : TSrv(ctx, socket, id, kPrimaryTexts), router_(router) {}

void TSRVThrd::onReceived(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    ctx_.log.LogPlainWith([&bytes](QString& line) {
        AppendPieces(line, {u"from TCP:", {bytes, HexBlank::Before}});
    });
    // The refusal is logged once per connection, as the flag is not reset.
    if (ctx_.link.BootloaderMode) {
        // The line belongs to the firmware update: a request there would break it.
        if (!toldUpdate_)
            LogMsg(QStringLiteral("Процесс %1: идет обновление ПО координатора, запросы клиента "
                                  "не передаются")
                       .arg(ID()));
        toldUpdate_ = true;
        return;
    }
    if (ctx_.link.TransparentMode) {
        MsgData raw(bytes);
        raw.Client = ID();
        raw.Queued = router_.now();
        raw.Asker = static_cast<const ReplyClient*>(this);
        ctx_.link.ToCoordQueue.append(std::move(raw));
        router_.noteSender(this);
        Q_EMIT queued();
        return;
    }
    // Every piece of one request goes to the modem the request names.
    const std::optional<RequestAddress> address = ParseRequestAddress(bytes);
    QByteArray field;
    int row = -1;
    // An alias gives the address field by itself, so the request can go out with row still -1. An
    // address needs a table row, because the field is built from that row's serial number.
    if (address && address->byAlias) {
        field = AddressFieldFromAlias(address->alias);
        row = ctx_.table.FindRowByAlias(address->aliasText);
    } else if (address) {
        row = ctx_.table.FindRowByAddress(address->value);
        if (row >= 0) field = AddressFieldFromSN(ctx_.table.row(row).sn);
    }
    if (field.isEmpty()) {
        // Each piece takes its sequence byte all the same.
        for (qsizetype pos = 0; pos < bytes.size(); pos += kMaxPiece) {
            count_trans = NextRollingByte(count_trans);
            const QString line =
                QStringLiteral("не найден адрес в таблице: ") + RequestAddressText(bytes);
            LogRepeated(line, line);
        }
        Q_EMIT queued();
        return;
    }
    ctx_.table.MoveMarker(kDataSentMarker, row);
    QueueRequest(ctx_, router_, field, this, DataFrames(field, bytes, count_trans, ID()),
                 ReplyCheck::ForRequest(bytes));
    Q_EMIT queued();
}

TSrvDaemon::TSrvDaemon(BridgeContext& ctx, ReplyRouter& router)
    : TSrvBase(ctx, kPrimaryTexts), router_(router) {}

TSrvDaemon::~TSrvDaemon() = default;

// Forwarding the signal lets a receiver connect once to the listener instead of to every client.
std::unique_ptr<TSrv> TSrvDaemon::createConnection(QTcpSocket* socket, qint64 id) {
    auto connection = std::make_unique<TSRVThrd>(ctx_, router_, socket, id);
    connect(connection.get(), &TSRVThrd::queued, this, &TSrvDaemon::queued);
    return connection;
}
