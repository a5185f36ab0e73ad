/*
 * Turns network events, modem figures, link phases and the online status into compact JSON for the
 * broker. Each payload builder starts from PayloadHead(), adds its own fields and ends in
 * Compact(); none keeps state between calls. EventPayload() is driven by the kEventKinds table,
 * which says where in a message body the serial number and the code sit. Event fields that a short
 * body does not reach are left out, while negative figures go out as null.
 */
#include "mqtt/MqttPayloads.h"

#include "inbound/MessageCatalogue.h"
#include "inbound/NetworkEventTexts.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"
#include "monitor/ModemStats.h"

#include <QDateTime>
#include <QJsonDocument>

using namespace event_texts;

namespace {
constexpr int kSerialSize = 9;

// One row per network event kind: where its serial number and its code sit in the body, and
// the texts of its codes.
struct EventKind {
    TState state;
    const char* name;
    int snOffset; // -1: the message names no serial number
    // -1: no code, and texts may be null. A row with an offset here needs a table, since
    // EventPayload() dereferences it.
    int codeOffset;
    const CodeTextTable* texts;
};

// In the rows with offsets 1 and 10 the serial number takes bytes 1 to 9 and the code follows at
// byte 10. A kind without a row here gets no payload.
const EventKind kEventKinds[] = {
    {TState::cNEW_DEVICE, "join", 0, -1, nullptr},
    {TState::cNET_LEAVE_CONFIRM, "leave", 1, 10, &kNetLeaveResults},
    {TState::cDEVICE_START, "start", -1, 0, &kStartReasons},
    {TState::cSTATE_ERROR, "state_error", -1, 0, &kStateErrors},
    {TState::cNET_START_CONFIRM, "net_start", -1, 0, &kNetStartStatuses},
    {TState::cDEVICE_CONFIG_CONFIRM, "config_confirm", 1, 10, &kDeviceConfigResults},
    {TState::cBRIDGE_MODE_CONFIRM, "bridge_mode", -1, 0, &kBridgeModeStatuses},
    {TState::cDEVICE_SEARCH_CONFIRM, "search_confirm", -1, 1, &kSearchResults},
    {TState::cDEVICE_STATE_CONFIRM, "neighbourhood_confirm", 1, 10, &kDeviceStateResults},
    {TState::cCOORD_RESTART_CONFIRM, "coordinator_restart", -1, 0, &kCoordRestartStatuses},
};

// Indexed by the enum's numeric value, so the strings must keep the order of ModemState, and a
// state added there needs one here.
const char* stateCode(ModemState state) {
    static const char* const codes[] = {"normal", "unstable", "silent"};
    return codes[int(state)];
}

// -1 stays -1 in the figures; JSON gets null for it.
QJsonValue known(qint64 value) {
    // Zero is a real figure and passes through as 0.
    return value < 0 ? QJsonValue() : QJsonValue(value);
}

QJsonValue timeOf(qint64 msSinceEpoch) {
    // Zero or less means no time and becomes null; 1000 becomes "1970-01-01T00:00:01.000Z".
    if (msSinceEpoch <= 0) return {};
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}
} // namespace

QJsonObject PayloadHead(const QString& site, qint64 msSinceEpoch) {
    return {{QStringLiteral("schema"), kMqttSchema},
            {QStringLiteral("site"), site},
            {QStringLiteral("time"), timeOf(msSinceEpoch)}};
}

// QJsonObject keeps its keys sorted, so the order of the insert() calls does not show in the text.
QByteArray Compact(const QJsonObject& payload) {
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

QByteArray StatusPayload(const QString& site, bool online, qint64 msSinceEpoch) {
    QJsonObject payload = PayloadHead(site, msSinceEpoch);
    // PayloadHead() leaves a null under this key; a status without a time drops the key
    // altogether.
    if (msSinceEpoch <= 0) payload.remove(QStringLiteral("time"));
    payload.insert(QStringLiteral("status"),
                   online ? QStringLiteral("online") : QStringLiteral("offline"));
    return Compact(payload);
}

std::optional<QByteArray> EventPayload(const QString& site, TState kind, const Message& msg,
                                       qint64 msSinceEpoch) {
    const EventKind* row = nullptr;
    for (const EventKind& candidate : kEventKinds)
        if (candidate.state == kind) row = &candidate;
    if (!row) return std::nullopt;
    QJsonObject payload = PayloadHead(site, msSinceEpoch);
    payload.insert(QStringLiteral("event"), QLatin1String(row->name));
    // A kind the catalogue does not list still goes out, only without its type.
    if (const MessageKind* catalogued = FindKindByState(kind))
        payload.insert(QStringLiteral("type"), HexByte(catalogued->type));
    const QByteArrayView body = msg.body();
    // The serial number and the code are checked against the body separately. A leave message of
    // 10 bytes passes here (1 + 9) but fails the code's test below, which needs 11, so it goes out
    // with a serial number and no code.
    if (row->snOffset >= 0 && body.size() >= row->snOffset + kSerialSize)
        payload.insert(QStringLiteral("sn"),
                       SerialNumberText(body.sliced(row->snOffset, kSerialSize)));
    if (row->codeOffset >= 0 && body.size() > row->codeOffset) {
        const int code = msg.at(row->codeOffset);
        payload.insert(QStringLiteral("code"), code);
        payload.insert(QStringLiteral("text"), TextFor(*row->texts, code));
    }
    // The join body is read as one run: serial number in bytes 0 to 8, then 8 bytes of mac, 8 of
    // alias and 2 for each address, 29 in all. A shorter one gets none of these four fields.
    if (kind == TState::cNEW_DEVICE && body.size() >= 29) {
        payload.insert(QStringLiteral("mac"), HexDigits(body.sliced(9, 8)));
        payload.insert(QStringLiteral("alias"), AliasText(body.sliced(17, 8)));
        payload.insert(QStringLiteral("network_address"), HexDigits(body.sliced(25, 2)));
        payload.insert(QStringLiteral("parent_address"), HexDigits(body.sliced(27, 2)));
    }
    return Compact(payload);
}

QByteArray MeterPayload(const QString& site, const ModemFigures& m, const HealthSettings& health,
                        qint64 msSinceEpoch) {
    const ModemState state = m.state(health);
    QJsonObject payload = PayloadHead(site, msSinceEpoch);
    payload.insert(QStringLiteral("sn"), m.sn);
    payload.insert(QStringLiteral("state"), ModemStateText(state));
    payload.insert(QStringLiteral("state_code"), QLatin1String(stateCode(state)));
    // The casts pick the qint64 constructor of QJsonValue, which has none for unsigned 64-bit
    // numbers.
    payload.insert(QStringLiteral("requests"), qint64(m.requests));
    payload.insert(QStringLiteral("replies"), qint64(m.replies));
    payload.insert(QStringLiteral("timeouts"), qint64(m.timeouts));
    payload.insert(QStringLiteral("undelivered"), qint64(m.undelivered));
    payload.insert(QStringLiteral("late_replies"), qint64(m.lateReplies));
    payload.insert(QStringLiteral("unsolicited_replies"), qint64(m.strayReplies));
    payload.insert(QStringLiteral("timeouts_in_a_row"), m.timeoutRun);
    payload.insert(QStringLiteral("recent_timeout_percent"), m.recentTimeoutPercent());
    payload.insert(QStringLiteral("last_reply_ms"), known(m.lastReplyMs()));
    payload.insert(QStringLiteral("median_reply_ms"), known(m.medianReplyMs()));
    payload.insert(QStringLiteral("p95_reply_ms"), known(m.p95ReplyMs()));
    payload.insert(QStringLiteral("last_request_at"), timeOf(m.lastRequestAt));
    payload.insert(QStringLiteral("last_reply_at"), timeOf(m.lastReplyAt));
    payload.insert(QStringLiteral("link_quality"), known(m.linkQuality));
    payload.insert(QStringLiteral("hops"), known(m.hops));
    return Compact(payload);
}

QByteArray LinkPayload(const QString& site, LinkPhase phase, const QString& text,
                       qint64 msSinceEpoch) {
    // In the order of LinkPhase: WaitingForPort is 1 and picks "waiting_for_port".
    static const char* const states[] = {"open", "waiting_for_port", "closed"};
    QJsonObject payload = PayloadHead(site, msSinceEpoch);
    payload.insert(QStringLiteral("state"), QLatin1String(states[int(phase)]));
    payload.insert(QStringLiteral("text"), text);
    return Compact(payload);
}
