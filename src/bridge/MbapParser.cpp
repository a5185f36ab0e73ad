/*
 * Collects the bytes of one connection and cuts them into whole Modbus TCP requests. Requests
 * found ahead of a bad header are still returned, together with the error.
 */
#include "bridge/MbapParser.h"

namespace {
// Big-endian: 0x01 0x02 gives 258. The caller makes sure that both bytes exist.
quint16 word(QByteArrayView bytes, qsizetype at) {
    return quint16(quint8(bytes[at]) << 8 | quint8(bytes[at + 1]));
}

// Why the header at the start of the bytes cannot be trusted, or nothing.
QString headerFault(QByteArrayView header) {
    const quint16 protocol = word(header, 2);
    const quint16 length = word(header, 4);
    if (protocol != 0) return QStringLiteral("идентификатор протокола %1 вместо 0").arg(protocol);
    if (length < kMbapMinLength)
        return QStringLiteral("длина %1 меньше %2").arg(length).arg(kMbapMinLength);
    if (length > kMbapMaxLength)
        return QStringLiteral("длина %1 больше %2: запрос не помещается в кадр RTU")
            .arg(length)
            .arg(kMbapMaxLength);
    return {};
}
} // namespace

MbapParser::Result MbapParser::feed(QByteArrayView bytes) {
    Result result;
    // Without a trusted length there is no telling where the next request begins, so later bytes
    // are ignored.
    if (broken_) return result;
    buffer_.append(bytes);
    qsizetype at = 0;
    // The position moves on and the buffer is trimmed once after the loop, so the views stay valid
    // meanwhile.
    while (buffer_.size() - at >= kMbapHeaderSize) {
        const QByteArrayView rest = QByteArrayView(buffer_).sliced(at);
        result.error = headerFault(rest);
        if (!result.error.isEmpty()) {
            broken_ = true;
            buffer_.clear();
            return result;
        }
        // The length counts the unit id, which is the header's last byte.
        const qsizetype size = kMbapHeaderSize - 1 + word(rest, 4);
        // A length of 6 makes 12 bytes in all, 7 of header and 5 of PDU; with fewer the request
        // waits for the next read.
        if (rest.size() < size) break;
        result.requests.push_back(
            {word(rest, 0), quint8(rest[6]),
             rest.sliced(kMbapHeaderSize, size - kMbapHeaderSize).toByteArray()});
        at += size;
    }
    buffer_.remove(0, at);
    return result;
}
