#include "bridge/Server.h"

#include "bridge/ReplyRouter.h"
#include "bridge/RequestAddress.h"
#include "devices/DeviceTable.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"
#include "shell/GlobalUnit.h"

namespace {
const ServerTexts kPrimaryTexts{"Сервер запущен на порту ", "Процесс ", "Сервер остановлен"};
}

TSRVThrd::TSRVThrd(BridgeContext& ctx, ReplyRouter& router, QTcpSocket* socket, qint64 id)
    : TSrv(ctx, socket, id, kPrimaryTexts), router_(router) {}

void TSRVThrd::onReceived(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    LogMsg(HexLine(u"from TCP:", bytes));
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
        ctx_.link.ToCoordQueue.append(std::move(raw));
        router_.noteSender(this);
        Q_EMIT queued();
        return;
    }
    // Every piece of one request goes to the modem the request names.
    const std::optional<RequestAddress> address = ParseRequestAddress(bytes);
    QByteArray field;
    int row = -1;
    if (address && address->byAlias) {
        field = AddressFieldFromAlias(address->alias);
        row = ctx_.table.FindRowByAlias(address->aliasText);
    } else if (address) {
        row = ctx_.table.FindRowByAddress(address->value);
        if (row >= 0) field = AddressFieldFromSN(ctx_.table.row(row).sn);
    }
    std::vector<MsgData> frames;
    for (qsizetype pos = 0; pos < bytes.size(); pos += kMaxPiece) {
        const QByteArrayView piece =
            QByteArrayView(bytes).sliced(pos, qMin<qsizetype>(kMaxPiece, bytes.size() - pos));
        const quint8 sequence = count_trans;
        count_trans = NextRollingByte(count_trans);
        if (field.isEmpty()) {
            LogMsg(QStringLiteral("не найден адрес в таблице: ") + RequestAddressText(bytes));
            continue;
        }
        ctx_.table.MoveMarker(kDataSentMarker, row);
        MsgData frame =
            BuildFrame(kDataFrameType, QByteArray(1, char(sequence)) + field + piece.toByteArray());
        frame.Client = ID();
        frames.push_back(std::move(frame));
    }
    // The modem may be busy with an earlier request; then these frames wait their turn.
    if (!frames.empty())
        for (MsgData& frame : router_.request(field, this, std::move(frames), router_.now()))
            ctx_.link.ToCoordQueue.append(std::move(frame));
    Q_EMIT queued();
}

TSrvDaemon::TSrvDaemon(BridgeContext& ctx, ReplyRouter& router)
    : TSrvBase(ctx, kPrimaryTexts), router_(router) {}

TSrvDaemon::~TSrvDaemon() = default;

std::unique_ptr<TSrv> TSrvDaemon::createConnection(QTcpSocket* socket, qint64 id) {
    auto connection = std::make_unique<TSRVThrd>(ctx_, router_, socket, id);
    connect(connection.get(), &TSRVThrd::queued, this, &TSrvDaemon::queued);
    return connection;
}
