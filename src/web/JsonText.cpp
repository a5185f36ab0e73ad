/*
 * Appends JSON to one buffer in call order, with a single flag telling whether the next item needs
 * a comma before it. Writing a value sets the flag; opening a bracket or writing a key clears it.
 * Nesting is not tracked, so callers must pair brackets and give each key one value.
 */
#include "web/JsonText.h"

#include <QLocale>
#include <cmath>

void JsonText::separate() {
    if (needComma_) out_.append(',');
    needComma_ = true;
}

JsonText& JsonText::open(char bracket) {
    separate();
    out_.append(bracket);
    needComma_ = false;
    return *this;
}

// An empty container left the flag cleared, so it is set here for whatever follows.
JsonText& JsonText::close(char bracket) {
    out_.append(bracket);
    needComma_ = true;
    return *this;
}

JsonText& JsonText::key(QLatin1StringView name) {
    separate();
    // Written unescaped, so the name must hold no quote, backslash or control character.
    out_.append('"').append(name.data(), name.size()).append("\":");
    needComma_ = false;
    return *this;
}

JsonText& JsonText::key(QStringView name) {
    string(name);
    out_.append(':');
    needComma_ = false;
    return *this;
}

JsonText& JsonText::string(QStringView text) {
    separate();
    out_.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out_.append('\\').append(c);
        } else if (byte < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out_.append("\\u00").append(kHex[byte >> 4]).append(kHex[byte & 0xF]);
        } else {
            out_.append(c);
        }
    }
    out_.append('"');
    return *this;
}

JsonText& JsonText::number(qint64 value) {
    separate();
    out_.append(QByteArray::number(value));
    return *this;
}

JsonText& JsonText::number(double value) {
    // Tested before separate(), as null() writes its own comma.
    if (!std::isfinite(value)) return null();
    separate();
    out_.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    return *this;
}

JsonText& JsonText::boolean(bool value) {
    separate();
    out_.append(value ? "true" : "false");
    return *this;
}

JsonText& JsonText::null() {
    separate();
    out_.append("null");
    return *this;
}

JsonText& JsonText::numberOrNull(std::optional<qint64> value) {
    return value ? number(*value) : null();
}
