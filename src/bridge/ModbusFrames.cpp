/*
 * Builds and checks the frames on both sides of the gateway: RTU towards the meter, MBAP towards
 * the TCP client. The PDU passes unchanged between them.
 */
#include "bridge/ModbusFrames.h"

namespace {
constexpr int kRtuOverhead = 3; // address and CRC
constexpr quint8 kExceptionFlag = 0x80;

void appendWord(QByteArray& to, quint16 value) {
    to.append(char(value >> 8));
    to.append(char(value & 0xFF));
}
} // namespace

QByteArray RtuFrame(quint8 address, QByteArrayView pdu) {
    QByteArray frame;
    frame.reserve(pdu.size() + kRtuOverhead);
    frame.append(char(address));
    frame.append(pdu);
    // Taken before the CRC bytes are added, so it covers the address and the PDU.
    const quint16 crc = ModbusCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray MbapFrame(quint16 transaction, quint8 unit, QByteArrayView pdu) {
    QByteArray frame;
    frame.reserve(pdu.size() + 7);
    appendWord(frame, transaction);
    appendWord(frame, 0);
    // The length counts the unit id too: a PDU of 5 bytes gives 6.
    appendWord(frame, quint16(pdu.size() + 1));
    frame.append(char(unit));
    frame.append(pdu);
    return frame;
}

QByteArray ExceptionPdu(quint8 function, quint8 code) {
    // Function 0x03 is answered as 0x83.
    const char pdu[] = {char(function | kExceptionFlag), char(code)};
    return QByteArray(pdu, sizeof pdu);
}

std::optional<QByteArray> RtuReplyPdu(QByteArrayView reply, quint8 address, QString* why) {
    const auto fail = [why](const QString& reason) -> std::optional<QByteArray> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // Address, function code and CRC make four bytes, the least that the indexing below needs.
    if (reply.size() < kRtuOverhead + 1)
        return fail(QStringLiteral("короткий ответ (%1 байт)").arg(reply.size()));
    const qsizetype body = reply.size() - 2;
    const quint16 crc = quint16(quint8(reply[body]) | quint8(reply[body + 1]) << 8);
    // Checked before the address, so a damaged address byte is reported as a CRC error.
    if (crc != ModbusCrc16(reply.first(body))) return fail(QStringLiteral("ошибка CRC"));
    if (quint8(reply[0]) != address)
        return fail(QStringLiteral("адрес %1 вместо %2").arg(quint8(reply[0])).arg(address));
    // A reply of 7 bytes has a body of 5 and a PDU of 4.
    return reply.sliced(1, body - 1).toByteArray();
}
