/*
 * Lets Modbus TCP clients reach the meters behind the modems. Each connection cuts its bytes into
 * requests, holds them in waiting_, and moves them to sent_ as the in-flight limit allows, while
 * their RTU frames go into the coordinator's queue. The bridge later calls deliver() or noReply()
 * with the request's number; the entry leaves sent_, the client gets a reply or an exception, and
 * the next waiting request starts.
 */
#include "bridge/ModbusGateway.h"

#include "base/EventLog.h"
#include "bridge/ModbusFrames.h"
#include "bridge/ReplyRouter.h"
#include "bridge/Server.h"
#include "devices/DeviceTable.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <algorithm>

namespace {
const ServerTexts kGatewayTexts{"Шлюз Modbus TCP запущен на порту ", "Шлюз Modbus TCP, процесс ",
                                "Шлюз Modbus TCP остановлен"};
// Frames of the gateway name no primary connection, so a failed serial write ends none; the
// client gets the time-out answer instead.
constexpr qint64 kNoPrimaryClient = 0;
// Requests held behind the in-flight bound; a client that sends more is not waiting for
// replies, and its connection closes.
constexpr size_t kMaxWaiting = 4096;
} // namespace

// A limit below 1 is raised to 1, since with 0 no request would ever start.
ModbusTcpConnection::ModbusTcpConnection(BridgeContext& ctx, ReplyRouter& router,
                                         QTcpSocket* socket, qint64 id, int inFlightLimit)
    : TSrv(ctx, socket, id, kGatewayTexts), router_(router), limit_(qMax(1, inFlightLimit)),
      note_(QStringLiteral(" (") + name() + u')') {}

void ModbusTcpConnection::onReceived(const QByteArray& bytes) {
    // Once a header was malformed, whatever else the client sends is ignored while the earlier
    // requests are finished.
    if (bytes.isEmpty() || !isOpen() || closing_) return;
    MbapParser::Result parsed = parser_.feed(bytes);
    for (MbapRequest& request : parsed.requests)
        waiting_.push_back(std::move(request));
    if (!parsed.error.isEmpty()) {
        LogMsg(HexLine(u"from MBTCP:", bytes) + note_);
        LogMsg(QStringLiteral(" ") + name() + QStringLiteral(": неверный заголовок MBAP (") +
               parsed.error + QStringLiteral("), подключение закрыто"));
        // The requests that came whole before it are still answered.
        closing_ = true;
    }
    // Requests refused at once never wait.
    startWaiting();
    // Checked after startWaiting(), so only requests that really have to wait count towards the
    // bound.
    if (waiting_.size() > kMaxWaiting) {
        LogMsg(QStringLiteral(" ") + name() +
               QStringLiteral(": ждут отправки более %1 запросов, подключение закрыто")
                   .arg(kMaxWaiting));
        finish();
        return;
    }
    // Covers a malformed header with nothing outstanding; no later reply would come to close the
    // connection.
    finishWhenAnswered();
    // start() only queues frames; this signal makes the bridge send them.
    Q_EMIT queued();
}

void ModbusTcpConnection::finishWhenAnswered() {
    // Both lists must be empty: a request still waiting has been accepted and is owed an answer.
    if (closing_ && sent_.empty() && waiting_.empty()) finish();
}

void ModbusTcpConnection::startWaiting() {
    // Every condition is checked again on each turn, because a refused request takes no place in
    // flight and answering it may find the connection closed.
    while (inFlight() < limit_ && !waiting_.empty() && isOpen()) {
        const MbapRequest request = std::move(waiting_.front());
        waiting_.pop_front();
        start(request);
    }
}

void ModbusTcpConnection::start(const MbapRequest& request) {
    // Rebuilt from the parsed request, so the log shows this one alone even when a single read
    // brought several.
    const QByteArray adu = MbapFrame(request.transaction, request.unit, request.pdu);
    // The PDU has at least one byte, because the parser rejects lengths below 2.
    Transaction t{request.transaction, request.unit, quint8(request.pdu[0]), {}};
    const int row = ctx_.table.FindRowByAddress(request.unit);
    // The first matching reason wins, and a negative row is refused here, so the row can be used
    // as an index below.
    const QString refusal =
        ctx_.link.TransparentMode ? QStringLiteral("прозрачный режим")
        : ctx_.link.BootloaderMode ? QStringLiteral("идет обновление ПО координатора")
        : row < 0 ? QStringLiteral("адрес %1 не найден в таблице").arg(request.unit)
                  : QString();
    // Refused before it enters sent_, so it uses up nothing of the limit.
    if (!refusal.isEmpty()) return refuse(t, kGatewayPathUnavailable, refusal, adu);
    LogMsg(HexLine(u"from MBTCP:", adu) + note_);
    const QByteArray field = AddressFieldFromSN(ctx_.table.row(row).sn);
    ctx_.table.MoveMarker(kDataSentMarker, row);
    t.field = field;
    sent_.push_back(std::move(t));
    const QByteArray rtu = RtuFrame(request.unit, request.pdu);
    // Replies are matched by this number and not by the transaction id, which the client chooses
    // and may use twice.
    sent_.back().request = QueueRequest(ctx_, router_, field, this,
                                        DataFrames(field, rtu, count_trans, kNoPrimaryClient),
                                        ReplyCheck::ForRequest(rtu));
}

// Finds and removes in one step, so a request is answered only once even if a second outcome
// arrives for it.
std::optional<ModbusTcpConnection::Transaction> ModbusTcpConnection::take(quint64 request) {
    const auto found = std::find_if(sent_.begin(), sent_.end(), [request](const Transaction& t) {
        return t.request == request;
    });
    if (found == sent_.end()) return std::nullopt;
    Transaction t = std::move(*found);
    sent_.erase(found);
    return t;
}

void ModbusTcpConnection::deliver(const MsgData& reply, const QString&) {
    // Also turns away replies that belong to no request of this connection.
    const std::optional<Transaction> t = take(reply.Request);
    if (!t) {
        LogMsg(QStringLiteral(" ") + name() + QStringLiteral(": ответ модема ") +
               AddressFieldText(reply.From) + QStringLiteral(" отброшен: запроса нет"));
        return;
    }
    // The reply matching has checked it against the request.
    QString why;
    const std::optional<QByteArray> pdu = RtuReplyPdu(reply.Msg, t->unit, &why);
    if (pdu) {
        answer(*t, *pdu);
    } else {
        refuse(*t, kGatewayTargetFailed,
               QStringLiteral("ответ модема ") + AddressFieldText(reply.From) +
                   QStringLiteral(" отброшен: ") + why);
    }
    // The entry has left sent_, so the next request can take its place; its frames go out with the
    // pump that brought this reply.
    startWaiting();
    finishWhenAnswered();
}

void ModbusTcpConnection::noReply(const QByteArray& field, quint64 request) {
    const std::optional<Transaction> t = take(request);
    // The request has already been answered, or was never this connection's.
    if (!t) return;
    refuse(*t, kGatewayTargetFailed,
           QStringLiteral("нет ответа от модема ") + AddressFieldText(field));
    startWaiting();
    finishWhenAnswered();
}

void ModbusTcpConnection::answer(const Transaction& t, QByteArrayView pdu) {
    // The client's own transaction id and unit go back with the PDU, so it can match replies that
    // arrive out of order.
    send("to MBTCP:", MsgData(MbapFrame(t.id, t.unit, pdu)), note_);
}

void ModbusTcpConnection::refuse(const Transaction& t, quint8 code, const QString& why,
                                 const QByteArray& request) {
    // A client that repeats a refused request gets each answer, the log one line a second.
    const QString outcome = why + QStringLiteral(" - исключение 0x") +
                            QString::number(code, 16).rightJustified(2, u'0').toUpper();
    const bool logged = LogRepeated(
        outcome,
        QStringLiteral(" ") + name() + QStringLiteral(": транзакция %1, ").arg(t.id) + outcome,
        request.isEmpty() ? QString() : HexLine(u"from MBTCP:", request) + note_);
    const QByteArray pdu = ExceptionPdu(t.function, code);
    // The client is answered in both cases; only the log line depends on the result.
    if (logged)
        answer(t, pdu);
    else
        send(nullptr, MsgData(MbapFrame(t.id, t.unit, pdu)));
}

ModbusGateway::ModbusGateway(BridgeContext& ctx, ReplyRouter& router, int inFlightLimit)
    : TSrvBase(ctx, kGatewayTexts), router_(router), inFlightLimit_(inFlightLimit) {}

ModbusGateway::~ModbusGateway() = default;

// The caller owns the new connection. Its queued signal is passed on through the gateway's own, so
// the bridge needs to connect to the gateway only once.
std::unique_ptr<TSrv> ModbusGateway::createConnection(QTcpSocket* socket, qint64 id) {
    auto connection =
        std::make_unique<ModbusTcpConnection>(ctx_, router_, socket, id, inFlightLimit_);
    connect(connection.get(), &ModbusTcpConnection::queued, this, &ModbusGateway::queued);
    return connection;
}
