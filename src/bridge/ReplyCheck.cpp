/*
 * Turns a Modbus request into the length and leading bytes of its normal reply, then tests replies
 * against them. ForRequest() fills the check only after the request's size, CRC, address and
 * function have passed, and misfit() accepts anything while it is unfilled. Otherwise misfit()
 * goes from the CRC through address, function and length to the echo, and the first mismatch
 * becomes the text it returns.
 */
#include "bridge/ReplyCheck.h"

#include "link/ModbusCrc.h"

namespace {
constexpr int kCrcSize = 2;
constexpr int kExceptionLength = 5; // address, function | 0x80, code, CRC
constexpr quint8 kExceptionFlag = 0x80;
constexpr int kMaxRtuFrame = 256;

quint16 word(QByteArrayView bytes, int at) {
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

// The CRC travels low byte first, the reverse of word(). Callers check the size beforehand,
// because a frame under two bytes would make body negative.
bool crcHolds(QByteArrayView frame) {
    const qsizetype body = frame.size() - kCrcSize;
    const quint16 crc = quint16(quint8(frame[body]) | quint8(frame[body + 1]) << 8);
    return crc == ModbusCrc16(frame.first(body));
}
} // namespace

ReplyCheck ReplyCheck::ForRequest(QByteArrayView rtu) {
    ReplyCheck check;
    if (rtu.size() < 4 || rtu.size() > kMaxRtuFrame || !crcHolds(rtu)) return check;
    const quint8 function = quint8(rtu[1]);
    // Address 0 is the Modbus broadcast, which no device answers. Function 0 has to be turned away
    // because checks() reads it as an empty check.
    if (quint8(rtu[0]) == 0 || function == 0 || function & kExceptionFlag) return check;
    check.address_ = quint8(rtu[0]);
    check.function_ = function;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04: {
        if (rtu.size() != 8) break;
        const int count = word(rtu, 4);
        // Bits are packed eight to a byte and rounded up, registers take two bytes each: 10 coils
        // give 2 bytes and a reply of 7, 10 registers give 20 bytes and a reply of 25.
        const int bytes = function <= 0x02 ? (count + 7) / 8 : 2 * count;
        check.length_ = 3 + bytes + kCrcSize;
        check.echo_ = rtu.first(2).toByteArray() + char(quint8(bytes));
        break;
    }
    case 0x05:
    case 0x06:
        // Leaving the switch early keeps length_ at 0 and echo_ empty, so the reply is still held
        // to its CRC, address and function.
        if (rtu.size() != 8) break;
        check.length_ = 8;
        check.echo_ = rtu.toByteArray();
        break;
    case 0x0F:
    case 0x10:
        if (rtu.size() < 9) break;
        check.length_ = 8;
        check.echo_ = rtu.first(6).toByteArray();
        break;
    default:
        break;
    }
    return check;
}

QString ReplyCheck::misfit(QByteArrayView reply) const {
    if (!checks()) return {};
    if (reply.size() < kExceptionLength)
        return QStringLiteral("короткий ответ (%1 байт)").arg(reply.size());
    if (!crcHolds(reply)) return QStringLiteral("ошибка CRC");
    if (quint8(reply[0]) != address_)
        return QStringLiteral("адрес %1 вместо %2").arg(quint8(reply[0])).arg(address_);
    const quint8 function = quint8(reply[1]);
    // Tested before the plain comparison, which would report an exception to function 3 as
    // function 131.
    if (function == (function_ | kExceptionFlag))
        return reply.size() == kExceptionLength
                   ? QString()
                   : QStringLiteral("исключение длиной %1 байт").arg(reply.size());
    if (function != function_)
        return QStringLiteral("функция %1 вместо %2").arg(function).arg(function_);
    if (length_ && reply.size() != length_)
        return QStringLiteral("%1 байт вместо %2").arg(reply.size()).arg(length_);
    if (!reply.startsWith(echo_))
        return echo_.size() > 3 ? QStringLiteral("эхо не совпадает с запросом")
                                : QStringLiteral("счетчик байт %1 вместо %2")
                                      .arg(quint8(reply[2]))
                                      .arg(quint8(echo_[2]));
    return {};
}
