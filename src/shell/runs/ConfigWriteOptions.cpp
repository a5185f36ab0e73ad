/*
 * Declares the options of the write-config run and turns their text into checked, normalised
 * values. Each option is validated on its own, and parsing stops at the first bad one with a
 * message that quotes it. An option that was not given leaves its field unset, which is how the
 * writer knows to skip that group. The list and the parser refer to the options by name, so a
 * renamed option must change in both.
 */
#include "shell/runs/ConfigWriteOptions.h"

#include "base/ChannelList.h"
#include "inbound/LocalConfig.h"
#include "link/ModemAddress.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <array>

namespace {
// Without a value name the option is a plain flag; with one it expects a value after it.
QCommandLineOption option(const char* name, const char* help, const char* value = nullptr) {
    return value ? QCommandLineOption(QLatin1String(name), QString::fromUtf8(help),
                                      QString::fromUtf8(value))
                 : QCommandLineOption(QLatin1String(name), QString::fromUtf8(help));
}

// The length must match exactly and no "0x" prefix is taken: for 4 digits "1A2B" passes, "A2B" and
// "0x1A" do not.
bool isHex(const QString& text, int digits) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    return text.size() == digits && hex.match(text).hasMatch();
}

bool inList(std::span<const CodedItem> items, const QString& text) {
    return IndexOfText(items, text) >= 0;
}

// The channel mask's bits for channels 11 to 26.
constexpr quint32 kAllChannels = 0x07FFF800;

// The message shows the text as the user typed it, so call it with the raw value rather than a
// converted one.
QString bad(const char* option, const QString& value, const char* expected) {
    return QStringLiteral("Недопустимое значение --%1: «%2» (%3)")
        .arg(QLatin1String(option), value, QString::fromUtf8(expected));
}

// The interface block's fields in order, each with its name for messages and what it takes.
struct RsField {
    const char* name;
    std::span<const CodedItem> items; // empty for TOUT, a number
    const char* expected;
};
// The order is that of the comma-separated parts and of the members filled at the end of
// interfaceParams(); all three must change together.
const std::array<RsField, 5> kRsFields{{
    {"скорость", LocalConfig::kRates, "1200, 2400, 4800, 9600, 14400, 19200, 38400, 115200"},
    {"биты данных", LocalConfig::kDataBits, "8 или 9"},
    {"четность", LocalConfig::kParities, "none, even или odd"},
    {"стоповые биты", LocalConfig::kStopBits, "1 или 2"},
    {"TOUT", {}, "0-255"},
}};

// The parameters, or the reason naming the first bad field.
std::optional<InterfaceParams> interfaceParams(const QString& text, QString* why) {
    // Empty parts are kept, so "9600,,none,1,10" still has five parts and is reported as bad data
    // bits, not as a wrong count.
    const QStringList parts = text.split(u',');
    if (parts.size() != int(kRsFields.size())) {
        *why = bad("rs", text, "ожидается RATE,DATA,PARITY,STOP,TOUT, например 9600,8,none,1,10");
        return std::nullopt;
    }
    for (size_t i = 0; i < kRsFields.size(); ++i) {
        const RsField& field = kRsFields[i];
        bool good = false;
        // A field without a list is taken as the number; the others must match an item of their
        // list.
        if (field.items.empty()) {
            const int tout = parts[int(i)].toInt(&good);
            good = good && tout >= 0 && tout <= LocalConfig::kMaxTimeout;
        } else {
            good = inList(field.items, parts[int(i)]);
        }
        if (!good) {
            *why = QStringLiteral("Недопустимое значение --rs: «%1» (%2 «%3»: ожидается %4)")
                       .arg(text, QString::fromUtf8(field.name), parts[int(i)],
                            QString::fromUtf8(field.expected));
            return std::nullopt;
        }
    }
    // The last conversion needs no check, because the loop has already proved that part a number
    // within range.
    return InterfaceParams{parts[0], parts[1], parts[2], parts[3], parts[4].toInt()};
}
} // namespace

QList<QCommandLineOption> ConfigWriteOptionList() {
    return {
        option("alias", "write-config: the modem name, \"0x\" and eight hexadecimal pairs.",
               "\"0x 00 .. 00\""),
        option("pan", "write-config: the network identifier, 4 hexadecimal digits.", "HEX4"),
        option("channels",
               "write-config: the channel mask, 8 hexadecimal digits, bits 11 to 26 "
               "(07FFF800 = all).",
               "HEX8"),
        option("rs",
               "write-config: the modem's own serial interface: rate (1200 to 115200), data bits "
               "(8|9), parity (none|even|odd), stop bits (1|2), TOUT (0 to 255).",
               "RATE,DATA,PARITY,STOP,TOUT"),
        option("indicators", "write-config: generation of indicator commands.", "on|off"),
        option("rs485", "write-config: the RS-485 interface mode.", "normal|blocked"),
        option("apply", "write-config: apply the written settings afterwards."),
    };
}

// An empty result means success. On an error the fields parsed before the bad one are already set,
// so the caller must not use the options then.
QString ParseConfigWriteOptions(const QCommandLineParser& parser, ConfigWriteOptions& o) {
    // Tells an option that is absent from one given an empty value: the first is skipped, the
    // second goes on to the checks and is refused, as with --pan "".
    const auto value = [&parser](const char* name) -> std::optional<QString> {
        if (!parser.isSet(QLatin1String(name))) return std::nullopt;
        return parser.value(QLatin1String(name));
    };
    if (const auto text = value("alias")) {
        const auto bytes = EightBytesFromText(*text);
        if (!bytes)
            return bad("alias", *text,
                       "ожидается 0x и восемь пар шестнадцатеричных цифр или 16 цифр подряд");
        // Both accepted spellings give the same eight bytes, so the stored alias has one form
        // however it was typed.
        o.alias = AliasText(*bytes);
    }
    if (const auto text = value("pan")) {
        if (!isHex(*text, 4)) return bad("pan", *text, "ожидаются 4 шестнадцатеричные цифры");
        o.pan = text->toUpper();
    }
    if (const auto text = value("channels")) {
        // A text that cannot be converted gives 0 here, but the digit check on the next line
        // refuses it before the mask is used.
        const quint32 mask = text->toUInt(nullptr, 16);
        if (!isHex(*text, 8)) return bad("channels", *text, "ожидаются 8 шестнадцатеричных цифр");
        // Any bit outside 11 to 26 is refused: 00000800 is channel 11 and passes, 00000400 is bit
        // 10 and does not.
        if (mask & ~kAllChannels) return bad("channels", *text, "допустимы только каналы 11-26");
        o.channels = mask;
    }
    if (const auto text = value("rs")) {
        QString why;
        // On failure the field stays unset and the reason is in why, which names the part at
        // fault.
        o.rs = interfaceParams(*text, &why);
        if (!o.rs) return why;
    }
    if (const auto text = value("indicators")) {
        if (*text != u"on" && *text != u"off")
            return bad("indicators", *text, "ожидается on или off");
        o.indicatorsOn = *text == u"on";
    }
    if (const auto text = value("rs485")) {
        if (*text != u"normal" && *text != u"blocked")
            return bad("rs485", *text, "ожидается normal или blocked");
        o.rs485Normal = *text == u"normal";
    }
    // A flag without a value to check; given alone it still makes any() true.
    o.apply = parser.isSet(QStringLiteral("apply"));
    return {};
}
