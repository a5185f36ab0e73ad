/*
 * Converts a modem address between the fixed 9-byte field and the texts people type or read. Both
 * builders cut or zero-pad to the full size, and AddressFieldText() picks the form from the first
 * byte alone. Typed aliases, with or without the 0x prefix, all end in AliasFromText(), so one set
 * of checks covers both spellings.
 */
#include "link/ModemAddress.h"

#include "link/Frame.h"

#include <algorithm>

using namespace address_field;

namespace {
bool isAsciiHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
} // namespace

QByteArray AddressFieldFromSN(const QString& serialNumber) {
    // Each character gives its low 8 bits, whatever its code.
    QByteArray field;
    for (QChar c : serialNumber.left(kSize))
        field.append(char(c.unicode() & 0xFF));
    // Nine characters leave nothing to pad, so a full-length serial number has no terminating
    // zero.
    field.append(kSize - field.size(), '\0');
    return field;
}

QByteArray AddressFieldFromAlias(QByteArrayView alias) {
    QByteArray field(1, char(kAliasMark));
    field.append(alias.first(std::min<qsizetype>(alias.size(), kAliasSize)));
    field.append(kSize - field.size(), '\0');
    return field;
}

bool IsAliasField(QByteArrayView field) {
    return !field.empty() && quint8(field[0]) == kAliasMark;
}

QString AliasText(QByteArrayView alias) {
    return QStringLiteral("0x") +
           HexDump(alias.first(std::min<qsizetype>(alias.size(), kAliasSize)));
}

std::optional<QByteArray> AliasFromText(const QString& text) {
    QString digits = text.trimmed();
    if (!digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return std::nullopt;
    digits = digits.mid(2).remove(u' ');
    if (digits.size() != kAliasSize * 2) return std::nullopt;
    QByteArray alias;
    // Checked beforehand because the conversion below ignores errors: a bad pair would silently
    // become 0.
    for (QChar c : digits)
        if (!isAsciiHexDigit(c)) return std::nullopt;
    for (int i = 0; i < kAliasSize; ++i)
        alias.append(char(digits.mid(i * 2, 2).toUInt(nullptr, 16)));
    return alias;
}

std::optional<QByteArray> EightBytesFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    // Bare digits must be unbroken; with blanks between them the text is refused.
    if (trimmed.size() == kAliasSize * 2 && !trimmed.startsWith(QLatin1String("0x")))
        return AliasFromText(QStringLiteral("0x") + trimmed);
    return AliasFromText(trimmed);
}

// Digits alone also keep the field's first byte from being 0x41, the letter A, which would turn it
// into an alias.
bool IsSerialNumberText(const QString& text) {
    if (text.isEmpty() || text.size() > kSize) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString AddressFieldText(QByteArrayView field) {
    field = field.first(std::min<qsizetype>(field.size(), kSize));
    return IsAliasField(field) ? AliasText(field.sliced(1)) : SerialNumberText(field);
}

QString SerialNumberText(QByteArrayView bytes) {
    bytes = bytes.first(std::min<qsizetype>(bytes.size(), kSize));
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.first(end));
}
