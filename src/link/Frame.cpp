#include "link/Frame.h"

#include <algorithm>
#include <array>

quint8 FrameCheck(QByteArrayView bytes, int typeIndex, int lastBodyIndex) {
    quint8 check = 0;
    const int first = std::max(typeIndex, 0);
    const int last = std::min(lastBodyIndex, int(bytes.size()) - 1);
    for (int i = first; i <= last; ++i)
        check ^= quint8(bytes[i]);
    return check;
}

MsgData BuildFrame(quint8 type, QByteArrayView body) {
    const int length = std::min(int(body.size()), frame::kMaxBody);
    QByteArray bytes;
    bytes.reserve(length + frame::kOverhead);
    bytes.append(char(frame::kStart));
    bytes.append(char(type));
    bytes.append(char(length));
    bytes.append(body.first(length));
    bytes.append(char(FrameCheck(bytes, 1, 2 + length)));
    bytes.append(char(frame::kEnd));
    MsgData msg;
    msg.Msg = std::move(bytes);
    return msg;
}

namespace {
enum class Blank { Before, After, None };

// Each byte's two digits as UTF-16, so a dump writes one pair per byte.
struct HexPairs {
    std::array<std::array<char16_t, 2>, 256> pair{};
    constexpr HexPairs() {
        constexpr char16_t digits[] = u"0123456789ABCDEF";
        for (int b = 0; b < 256; ++b)
            pair[size_t(b)] = {digits[b >> 4], digits[b & 0x0F]};
    }
};
constexpr HexPairs kHex;

QString hexDump(QStringView caption, QByteArrayView bytes, Blank blank) {
    const qsizetype perByte = blank == Blank::None ? 2 : 3;
    QString text(caption.size() + bytes.size() * perByte, Qt::Uninitialized);
    QChar* out = text.data();
    for (QChar c : caption)
        *out++ = c;
    for (char c : bytes) {
        const auto& pair = kHex.pair[quint8(c)];
        if (blank == Blank::Before) *out++ = u' ';
        out[0] = pair[0];
        out[1] = pair[1];
        out += 2;
        if (blank == Blank::After) *out++ = u' ';
    }
    return text;
}
} // namespace

QString HexDump(QByteArrayView bytes) {
    return hexDump({}, bytes, Blank::Before);
}
QString MsgToHex(const MsgData& msg) {
    return HexDump(msg.Msg);
}
QString HexDumpTrailing(QByteArrayView bytes) {
    return hexDump({}, bytes, Blank::After);
}
QString HexDigits(QByteArrayView bytes) {
    return hexDump({}, bytes, Blank::None);
}
QString HexByte(int byte) {
    const char b = char(byte);
    return hexDump({}, QByteArrayView(&b, 1), Blank::None);
}

QString HexLine(QStringView caption, QByteArrayView bytes, bool trailingBlanks) {
    return hexDump(caption, bytes, trailingBlanks ? Blank::After : Blank::Before);
}
