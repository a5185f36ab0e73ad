/*
 * Converts the texts of command fields into the bytes that are sent. The network number, channel
 * mask and MAC go through hexPairs, which yields nothing on the first bad pair, while a node name
 * is parsed by AliasFromText. On failure the caller gets nullopt and, if it passed a non-null
 * error pointer, a message naming the field. InterfaceBlock cannot fail: unknown texts turn into
 * fallback codes and the timeout is clamped.
 */
#include "commands/HexFields.h"

#include "inbound/LocalConfig.h"
#include "link/ModemAddress.h"

namespace {
// Compares with ASCII ranges on purpose: QChar::isDigit would also accept decimal digits of other
// scripts.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString conversionError(const char* field, const QString& text, const char* expected) {
    // The three texts go into one arg() call, so a "%2" or "%3" typed by the user is shown as it
    // is and not taken for a placeholder.
    return QStringLiteral("Неверное значение поля «%1»: «%2» (нужно %3)")
        .arg(QString::fromUtf8(field), text, QString::fromUtf8(expected));
}

// `pairs` bytes from the first 2 * pairs characters, each pair two hexadecimal digits.
std::optional<QByteArray> hexPairs(const QString& text, int pairs) {
    // Guards the indexing below. Longer text passes and its tail is ignored, so callers that need
    // an exact length check it themselves.
    if (text.size() < pairs * 2) return std::nullopt;
    QByteArray bytes;
    for (int i = 0; i < pairs; ++i) {
        const QChar high = text[2 * i];
        const QChar low = text[2 * i + 1];
        // Both characters are tested first because toUInt skips blanks and takes a sign: " 5" or
        // "+5" would otherwise convert to 5.
        if (!isHexDigit(high) || !isHexDigit(low)) return std::nullopt;
        bytes.append(char(text.mid(2 * i, 2).toUInt(nullptr, 16)));
    }
    return bytes;
}

// The item's code, 0x00 for a text outside the list.
quint8 codeOf(std::span<const CodedItem> items, const QString& text) {
    const int index = IndexOfText(items, text);
    return index < 0 ? 0x00 : items[size_t(index)].code;
}
} // namespace

QByteArray InterfaceBlock(const InterfaceParams& params) {
    QByteArray block;
    // The order of the appends is the order of the bytes: rate, data bits, parity, stop bits,
    // timeout. With the default parameters the second, fourth and fifth bytes are 01, 01 and 0A.
    block.append(char(codeOf(LocalConfig::kRates, params.rate)));
    block.append(char(params.dataBits == u"8" ? 0x01 : 0x02));
    block.append(char(codeOf(LocalConfig::kParities, params.parity)));
    block.append(char(params.stopBits == u"1" ? 0x01 : 0x02));
    // The timeout has one byte, so 300 is sent as 255 and -5 as 0 instead of wrapping round.
    block.append(char(quint8(qBound(0, params.tout, 255))));
    return block;
}

std::optional<QByteArray> PanIdBytes(const QString& text, QString* error) {
    auto bytes = text.size() == 4 ? hexPairs(text, 2) : std::nullopt;
    if (!bytes && error)
        *error = conversionError("Идентификатор сети", text, "4 шестнадцатеричные цифры");
    return bytes;
}

std::optional<QByteArray> ChannelMaskBytes(const QString& text, QString* error) {
    auto bytes = text.size() == 8 ? hexPairs(text, 4) : std::nullopt;
    if (!bytes && error)
        *error = conversionError("Список частотных каналов", text, "8 шестнадцатеричных цифр");
    return bytes;
}

std::optional<QByteArray> ModemNameBytes(const QString& text, QString* error) {
    auto bytes = AliasFromText(text);
    if (!bytes && error)
        *error = conversionError("Имя узла", text,
                                 "0x и восемь групп из пробела и двух шестнадцатеричных цифр");
    return bytes;
}

std::optional<QByteArray> MacBytes(const QString& text, QString* error) {
    // No exact length is demanded here, unlike the two fields above. The digits must be written
    // without prefix or blanks: "0x 00 11 ..." fails at its "x".
    auto bytes = hexPairs(text, 8);
    if (!bytes && error) *error = conversionError("MAC-адрес", text, "16 шестнадцатеричных цифр");
    return bytes;
}
