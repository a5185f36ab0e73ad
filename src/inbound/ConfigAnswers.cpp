/*
 * Turns the bodies of configuration and control answers into control values, process grid rows and
 * log lines. For most commands a Note function stores what the body holds and an Apply function
 * logs it. ApplyRSConfig logs from the controls, so NoteRSConfig has to run before it, while the
 * other Apply functions read the message itself. The boot loader answer has one function for its
 * body, check byte and end marker.
 */
#include "inbound/ConfigAnswers.h"

#include "inbound/AnswerModels.h"
#include "inbound/ConfigAnswerTexts.h"
#include "inbound/inmessages.h"
#include "link/Frame.h"
#include "link/ModemAddress.h"

using namespace config_texts;

namespace {
constexpr int kPanIDSize = 2;
constexpr int kChannelMaskSize = 4;
constexpr int kAliasResultL = 1;
constexpr int kSerialSize = 9;

// The catalogue sized the body by the layout L chose; true for the layout of L == specialL.
bool specialLayout(const Message& msg, int specialL) {
    return msg.L() == specialL;
}

QString hexText(QByteArrayView bytes) {
    return HexDump(bytes).remove(u' ');
}

quint32 bigEndian(QByteArrayView bytes) {
    quint32 value = 0;
    // The first byte ends up highest: 00 00 08 00 gives 0x800. Where char is signed, the quint8
    // cast keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
    for (char byte : bytes)
        value = (value << 8) | quint8(byte);
    return value;
}

LocalConfig& config(DecoderContext& ctx) {
    return ctx.models.config;
}

template <size_t N, typename Setter>
void selectByCode(const std::array<CodedItem, N>& items, int code, LocalConfig& cfg, Setter set) {
    // The setters accept -1 as no selection, so a code missing from the table must stop here, or
    // it would clear the current choice.
    if (const int index = IndexOfCode(items, code); index >= 0) (cfg.*set)(index);
}

QString serialText(const Message& msg) {
    return SerialNumberText(msg.body().first(kSerialSize));
}
} // namespace

void ApplyApplyConfig(DecoderContext& ctx, const Message& msg) {
    // Raised whatever the status byte says: it tells that an answer came, not that the settings
    // were applied.
    ctx.fields.ans_APPLY_CONFIG = true;
    LogLine(ctx, QStringLiteral("применение параметров: ") + TextFor(kApplyStatuses, msg.at(0)));
}

void NoteRSConfig(DecoderContext& ctx, const Message& msg) {
    if (specialLayout(msg, 0)) return;
    LocalConfig& cfg = config(ctx);
    // Bytes 0 to 3 are codes looked up in the tables; byte 4 is the timeout itself, which the
    // setter clamps to its range.
    selectByCode(LocalConfig::kRates, msg.at(0), cfg, &LocalConfig::setRate);
    selectByCode(LocalConfig::kDataBits, msg.at(1), cfg, &LocalConfig::setDataBits);
    selectByCode(LocalConfig::kParities, msg.at(2), cfg, &LocalConfig::setParity);
    selectByCode(LocalConfig::kStopBits, msg.at(3), cfg, &LocalConfig::setStopBits);
    cfg.setTimeout(msg.at(4));
}

void ApplyRSConfig(DecoderContext& ctx, const Message& msg) {
    if (specialLayout(msg, 0)) {
        LogLine(ctx, QStringLiteral("подтверждение успешного приема команды RS CONFIG"));
        return;
    }
    // Built from the controls, so a code outside the tables shows the previous choice.
    const LocalConfig& cfg = config(ctx);
    LogLine(ctx,
            QStringLiteral("Rate = ") + ItemText(LocalConfig::kRates, cfg.cbRate_RS()) +
                QStringLiteral(" Data = ") + ItemText(LocalConfig::kDataBits, cfg.cbData_RS()) +
                QStringLiteral(" Parity = ") + ItemText(LocalConfig::kParities, cfg.cbParity_RS()) +
                QStringLiteral(" Stop = ") + ItemText(LocalConfig::kStopBits, cfg.cbStop_RS()) +
                QStringLiteral(" Tout = ") + QString::number(cfg.cbTout_RS()));
}

void NotePanID(DecoderContext& ctx, const Message& msg) {
    if (!specialLayout(msg, 0)) config(ctx).setPanID(hexText(msg.body().first(kPanIDSize)));
}

void ApplyPanID(DecoderContext& ctx, const Message& msg) {
    if (specialLayout(msg, 0))
        LogLine(ctx, QStringLiteral("подтверждение успешного приема команды PAN ID"));
    else
        LogLine(ctx, QStringLiteral("PAN ID = ") + hexText(msg.body().first(kPanIDSize)));
}

void NoteChannelList(DecoderContext& ctx, const Message& msg) {
    if (!specialLayout(msg, 0))
        config(ctx).setChannelMask(bigEndian(msg.body().first(kChannelMaskSize)));
}

void ApplyChannelList(DecoderContext& ctx, const Message& msg) {
    if (specialLayout(msg, 0))
        LogLine(ctx, QStringLiteral("подтверждение успешного приема команды CHANNEL LIST "));
    else
        LogLine(ctx,
                QStringLiteral("CHANNEL LIST = ") + hexText(msg.body().first(kChannelMaskSize)));
}

// Count N, then N pairs (process code, value); codes are the type bytes of the commands.
void NoteFuncStatus(DecoderContext& ctx, const Message& msg) {
    KeyValueList& rows = ctx.models.processes;
    // The report names just N processes, so the rows are reset first; otherwise a process that has
    // ended would keep the text of an earlier report.
    for (const char* name : {"dfs81", "dfs84", "dfs86", "dfs88", "dfs8A", "dfs8B", "dfs8C"})
        rows.setValue(QLatin1String(name), QString::fromUtf8(kInactiveReset));
    const int n = msg.at(0);
    rows.setValue(QStringLiteral("dfsActive"), QString::number(n));
    // With n = 2 the codes are at 1 and 3 and the values at 2 and 4. A code outside the switch
    // counts in n but sets no row, and for a repeated code the last pair wins.
    for (int i = 0; i < n; ++i) {
        const int code = msg.at(1 + 2 * i);
        const int value = msg.at(2 + 2 * i);
        switch (code) {
        case 0x81:
        case 0x84:
        case 0x86:
        case 0x88:
        case 0x8A:
            // The row name comes from the code byte, so 0x84 goes to "dfs84"; the value is shown
            // as a number of active processes.
            rows.setValue(QStringLiteral("dfs") + hexText(msg.body().sliced(1 + 2 * i, 1)),
                          QStringLiteral("Активных - ") + QString::number(value));
            break;
        case 0x8B:
            rows.setValue(QStringLiteral("dfs8B"), TextFor(kNetFormationStates, value, kInactive));
            break;
        case 0x8C:
            // The table lists 0x01 alone, so 0x00 and other values show as inactive.
            rows.setValue(QStringLiteral("dfs8C"), TextFor(kBridgeStates, value, kInactive));
            break;
        }
    }
}

void ApplyFuncStatus(DecoderContext& ctx, const Message& msg) {
    const int n = msg.at(0);
    LogLine(ctx, n == 0 ? QStringLiteral("Нет активных процессов")
                        : QStringLiteral("Активных процессов - ") + QString::number(n));
}

void NoteIndControl(DecoderContext& ctx, const Message& msg) {
    if (!specialLayout(msg, 0))
        selectByCode(LocalConfig::kDevIND, msg.at(0), config(ctx), &LocalConfig::setDevIND);
}

void ApplyIndControl(DecoderContext& ctx, const Message& msg) {
    if (specialLayout(msg, 0))
        LogLine(ctx, QStringLiteral("Подтверждение успешного переключения состояния"));
    else
        LogLine(ctx, TextFor(kIndicatorStates, msg.at(0)));
}

// L = 1: the result of a write, and the name field is emptied; otherwise the L name bytes.
void NoteAlias(DecoderContext& ctx, const Message& msg) {
    // The field is emptied after a failed write as well as a successful one, as the result byte is
    // not looked at here.
    config(ctx).setAlias(msg.L() == kAliasResultL ? QString()
                                                  : QStringLiteral("0x") + HexDump(msg.body()));
}

void ApplyAlias(DecoderContext& ctx, const Message& msg) {
    LogLine(ctx, msg.L() == kAliasResultL
                     ? TextFor(kAliasResults, msg.at(0))
                     : QStringLiteral("Текущее значение имени модема: 0x") + HexDump(msg.body()));
}

void NoteIntControl(DecoderContext& ctx, const Message& msg) {
    // With L = 9 the body is the serial number alone; otherwise the mode code follows it at index
    // 9.
    if (!specialLayout(msg, kSerialSize))
        selectByCode(LocalConfig::kRS485, msg.at(kSerialSize), config(ctx), &LocalConfig::setRS485);
}

void ApplyIntControl(DecoderContext& ctx, const Message& msg) {
    if (specialLayout(msg, kSerialSize)) {
        LogLine(ctx, QStringLiteral("Подтверждение успешного переключения режима работы SN = ") +
                         serialText(msg));
        return;
    }
    const QString caption = TextFor(kRS485Modes, msg.at(kSerialSize));
    // The captions end in "SN = " for the serial number to follow; a mode outside the table gives
    // an empty caption, and the number is then left out too.
    LogLine(ctx, caption.isEmpty() ? caption : caption + serialText(msg));
}

int DecodeBootloaderMode(DecoderContext& ctx, Message& msg) {
    QString text;
    if (msg.L() == 1) {
        // Set before the end marker is looked for, so it stays set when the marker is missing.
        ctx.fields.BootloaderModeAnswered = true;
        const int result = msg.at(0);
        text = TextFor(kBootloaderResults, result);
        // A result other than 0x00 and 0x01 leaves the accepted flag as it was.
        if (result == 0x00 || result == 0x01) ctx.fields.BootloaderModeAccepted = result == 0x00;
    }
    CheckByte(ctx, msg);
    // Without the marker neither the result text nor the bytes after it are logged.
    if (!EndMarker(ctx, msg)) return msg.endMarkerIndex();
    LogLine(ctx, text);
    const QByteArrayView rest = msg.afterEndMarker();
    LogLine(ctx, QString::fromLatin1(rest.data(), rest.size()));
    // Counts the marker and the bytes after it: a marker at index 10 with 5 bytes behind it gives
    // 16.
    return msg.endMarkerIndex() + 1 + int(rest.size());
}
