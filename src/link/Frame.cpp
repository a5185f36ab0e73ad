#include "link/Frame.h"

#include <algorithm>

quint8 FrameCheck(QByteArrayView bytes, int typeIndex, int lastBodyIndex)
{
    quint8 check = 0;
    const int first = std::max(typeIndex, 0);
    const int last = std::min(lastBodyIndex, int(bytes.size()) - 1);
    for (int i = first; i <= last; ++i)
        check ^= quint8(bytes[i]);
    return check;
}

MsgData BuildFrame(quint8 type, QByteArrayView body)
{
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
constexpr char kHexDigits[] = "0123456789ABCDEF";

QString hexDump(QByteArrayView bytes, bool blankFirst)
{
    QString text(bytes.size() * 3, Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : bytes) {
        const auto b = quint8(c);
        if (blankFirst)
            *out++ = u' ';
        *out++ = QLatin1Char(kHexDigits[b >> 4]);
        *out++ = QLatin1Char(kHexDigits[b & 0x0F]);
        if (!blankFirst)
            *out++ = u' ';
    }
    return text;
}
} // namespace

QString HexDump(QByteArrayView bytes) { return hexDump(bytes, true); }
QString MsgToHex(const MsgData& msg) { return HexDump(msg.Msg); }
QString HexDumpTrailing(QByteArrayView bytes) { return hexDump(bytes, false); }
