/*
 * Carries out the network confirmations and events: it reads fields at fixed offsets in the body,
 * turns the code into text, and passes the result to the log, an indicator and, for several
 * confirmations, the markers of the device table. The Apply functions are the catalogue's effects
 * for a frame with its end marker in place, while the two Note functions run earlier, as the body
 * is read. Three confirmations with a handle, a serial number and a result share one helper. A row
 * marker joins the kind of request in the high nibble with the outcome in the low one, and later
 * confirmations may select rows by it.
 */
#include "inbound/NetworkEvents.h"

#include "base/EventLog.h"
#include "base/Indicators.h"
#include "devices/DeviceTable.h"
#include "inbound/NetworkEventTexts.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

using namespace event_texts;

namespace {
// In characters; it limits the finished line, so a long text loses its end and not its serial
// number.
constexpr int kMaxLine = 255;
constexpr int kSerialSize = 9;

// Kinds of row marker the confirmations set (high nibble).
constexpr int kConfigKind = 0x20;
// Kinds must keep the low nibble zero, because the outcome is added to it.
constexpr int kStateKind = 0x30;
constexpr int kLeaveKind = 0x40;
constexpr int kSearchKind = 0x50;
constexpr int kDataSendKind = 0x60;

// The body must reach 9 bytes beyond `offset`, as `sliced` requires.
QString serialAt(const Message& msg, int offset) {
    return SerialNumberText(msg.body().sliced(offset, kSerialSize));
}

// The data-sending results that say the data did not reach the router's modem.
bool deliveryFailed(int result) {
    // Wider than the failures that get a marker: 0x18, 0x48 and 0x88 count as failed here but give
    // marker 0.
    return result == 0x04 || result == 0x08 || result == 0x18 || result == 0x48 || result == 0x88;
}

// kind + result for the four outcomes, 0 for any other result.
int outcomeMarker(int kind, int result) {
    // 0x20 with result 0x04 gives 0x24. The largest outcome, 0x08, still fits the low nibble, so
    // the kind stays readable; 0x80 would spill into it and gives 0.
    return result == 0x01 || result == 0x02 || result == 0x04 || result == 0x08 ? kind + result : 0;
}

void logAndShow(DecoderContext& ctx, const char* label, const QString& text) {
    LogLine(ctx, text);
    ctx.indicators.setText(QLatin1String(label), text);
}

void markSerial(DecoderContext& ctx, const QString& sn, int marker) {
    ctx.table.MarkRowsWithSN(sn, marker, true);
}

// Handle, serial number, result: the confirmations of configuration, exclusion and
// neighbourhood collection share this shape.
void applySerialConfirm(DecoderContext& ctx, const Message& msg, const char* prefix,
                        const char* separator, CodeTextTable results, int kind, const char* label) {
    // Byte 0 is the handle, bytes 1 to 9 the serial number and byte 10 the result, which fills the
    // 11 bytes of the fixed layout. A null `separator` selects the form that also prints the
    // handle.
    const QString sn = serialAt(msg, 1);
    const int result = msg.at(10);
    QString text = QString::fromUtf8(prefix) + sn;
    if (separator)
        text += QString::fromUtf8(separator);
    else
        text += QStringLiteral(" Handle: ") + HexByte(msg.at(0)) + QStringLiteral(" Result: ");
    text = (text + TextFor(results, result)).left(kMaxLine);
    // Done for each result, so one outside the four outcomes sets marker 0 on the router's rows.
    markSerial(ctx, sn, outcomeMarker(kind, result));
    logAndShow(ctx, label, text);
}
} // namespace

void ApplyDataSendConfirm(DecoderContext& ctx, const Message& msg) {
    // The 9 bytes after the handle hold either an alias or a serial number. The field itself tells
    // which, and that decides the column in which the rows are looked up.
    const QByteArrayView field = msg.body().sliced(1, 9);
    const QString address = AddressFieldText(field);
    const int result = msg.at(10);
    const bool byAlias = IsAliasField(field);
    const int marker = outcomeMarker(kDataSendKind, result);
    if (byAlias)
        ctx.table.MarkRowsWithAlias(address, marker, true);
    else
        ctx.table.MarkRowsWithSN(address, marker, true);
    // One for every request the bridge sends: built in place.
    if (ctx.logLines)
        ctx.log.LogPrintWith([&](QString& line) {
            // A named variable is needed because the view below only points at the byte; it has to
            // live until AppendPieces has finished.
            const char handle = char(msg.at(0));
            AppendPieces(line, {u"Подтверждение передачи данных Dest:",
                                address,
                                u" Handle: ",
                                {QByteArrayView(&handle, 1), HexBlank::None},
                                u" Result: ",
                                TextFor(kDataSendResults, result)});
        });
    // Independent of whether lines are logged. The callback may be unset, so it is tested first,
    // and it receives a copy of the raw field because `field` is only a view into the message.
    if (deliveryFailed(result) && ctx.deliveryFailed) ctx.deliveryFailed(field.toByteArray());
}

void ApplyNetStartConfirm(DecoderContext& ctx, const Message& msg) {
    const QString text = TextFor(kNetStartStatuses, msg.at(0));
    LogLine(ctx, QStringLiteral("Net_Start_Confirm: ") + text);
    ctx.indicators.setText(QStringLiteral("lSNetStart"), text);
}

// Runs before the checks, so the rejection is noted even if the frame then fails them. The flag is
// only set here, never cleared.
void NoteStateErrorCode(DecoderContext& ctx, const Message& msg) {
    if (msg.at(0) == 0x41) ctx.fields.CommandRejected = true;
}

void ApplyStateError(DecoderContext& ctx, const Message& msg) {
    const QString text = TextFor(kStateErrors, msg.at(0));
    LogLine(ctx, QStringLiteral("State_Error: ") + text);
    ctx.indicators.setText(QStringLiteral("lSError"), text);
}

void ApplyDeviceStart(DecoderContext& ctx, const Message& msg) {
    const QString text = TextFor(kStartReasons, msg.at(0));
    LogLine(ctx, QStringLiteral("Device_Start: ") + text);
    ctx.indicators.setText(QStringLiteral("lStatus"), text);
}

void ApplyNewDevice(DecoderContext& ctx, const Message& msg) {
    // Serial number 9, MAC 8, alias 8, dID 2 and pID 2 bytes, together the 29 of the fixed layout.
    const QByteArrayView body = msg.body();
    const QString text =
        QStringLiteral("Подключение к сети нового роутера SN: ") + serialAt(msg, 0) +
        QStringLiteral(" MAC_IEEE: ") + HexDigits(body.sliced(9, 8)) + QStringLiteral(" Alias: ") +
        AliasText(body.sliced(17, 8)) + QStringLiteral(" dID: ") + HexDigits(body.sliced(25, 2)) +
        QStringLiteral(" pID ") + HexDigits(body.sliced(27, 2));
    logAndShow(ctx, "lNewDevice", text.left(kMaxLine));
}

void ApplyDeviceConfigConfirm(DecoderContext& ctx, const Message& msg) {
    applySerialConfirm(ctx, msg, "Подтверждение передачи конфигурации SN:", nullptr,
                       kDeviceConfigResults, kConfigKind, "lDevConfConfirm");
}

void ApplyNetLeaveConfirm(DecoderContext& ctx, const Message& msg) {
    applySerialConfirm(ctx, msg, "Исключение роутера из сети SN:", nullptr, kNetLeaveResults,
                       kLeaveKind, "lNetLeave");
}

void ApplyBridgeModeConfirm(DecoderContext& ctx, const Message& msg) {
    // Rows at 0x10 or 0x11 are moved: status 0x01 makes them 0x11, 0x02 makes them 0x12 and any
    // other status 0. A row already at 0x12 is not selected.
    const int status = msg.at(0);
    const int marker = status == 0x01 ? 0x11 : status == 0x02 ? 0x12 : 0;
    ctx.table.MarkRows(
        [](const DeviceRow& row) { return row.marker == 0x10 || row.marker == 0x11; }, marker,
        false);
    const QString text = TextFor(kBridgeModeStatuses, status);
    LogLine(ctx, QStringLiteral("Индикатор включения/выключения режима моста : ") + text);
    ctx.indicators.setText(QStringLiteral("lBridgeModeinfo"), text);
}

void ApplyDeviceSearchConfirm(DecoderContext& ctx, const Message& msg) {
    // This body has only a handle and a result, so the rows cannot be found by serial number and
    // are selected by their current marker instead.
    const int result = msg.at(1);
    ctx.table.MarkRows(
        [](const DeviceRow& row) {
            // A synchronous outcome may be followed by an asynchronous one, so 0x51 and 0x54 are
            // still open. A row at 0x50 goes to 0x51 with result 0x01 and to 0x52 with 0x02; after
            // that this filter passes it over.
            return row.marker == kSearchKind || row.marker == kSearchKind + 1 ||
                   row.marker == kSearchKind + 4;
        },
        outcomeMarker(kSearchKind, result), false);
    logAndShow(ctx, "lMAC",
               QStringLiteral("Результат поиска роутера в сети: Handle: ") + HexByte(msg.at(0)) +
                   QStringLiteral(" Result: ") + TextFor(kSearchResults, result));
}

// Uses the same offsets as `applySerialConfirm`, but keeps serial number and status before the
// checks, whatever their outcome.
void NoteDeviceState(DecoderContext& ctx, const Message& msg) {
    ctx.fields.DeviceStateSN = serialAt(msg, 1);
    ctx.fields.DeviceStateStatus = msg.at(10);
}

// Passing a separator leaves the handle out of the line: the result follows the serial number
// after " : ".
void ApplyDeviceStateConfirm(DecoderContext& ctx, const Message& msg) {
    applySerialConfirm(ctx, msg, "Данные о сетевом окружении роутера SN=", " : ",
                       kDeviceStateResults, kStateKind, "lDevStConf");
}

// Goes to the log only; no indicator or row marker changes.
void ApplyCoordRestartConfirm(DecoderContext& ctx, const Message& msg) {
    LogLine(ctx, QStringLiteral("Перезагрузка координатора : ") +
                     TextFor(kCoordRestartStatuses, msg.at(0)));
}
