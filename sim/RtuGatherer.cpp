#include "RtuGatherer.h"

#include "ModbusSlave.h"

namespace sim {

int RtuGatherer::requestLength(QByteArrayView b) {
    // Slave address, function, the function's fields, CRC (2).
    if (b.size() < 2) return 0;
    switch (quint8(b[1])) {
    case 0x07: // read exception status
    case 0x0B: // comm event counter
    case 0x0C: // comm event log
    case 0x11: // report server id
        return 4;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08: // diagnostics with one data word
        return 8;
    case 0x16: // mask write register
        return 10;
    case 0x0F:
    case 0x10: // start, count, byte count, the bytes
        return b.size() < 7 ? 0 : 9 + quint8(b[6]);
    case 0x17: // read start and count, write start and count, byte count, the bytes
        return b.size() < 11 ? 0 : 13 + quint8(b[10]);
    default:
        return 0;
    }
}

QList<QByteArray> RtuGatherer::add(QByteArrayView piece) {
    buffer_.append(piece);
    QList<QByteArray> frames;
    for (;;) {
        const int length = requestLength(buffer_);
        if (length == 0 || buffer_.size() < length || !HasValidModbusCrc(buffer_.first(length)))
            return frames;
        frames.append(buffer_.first(length));
        buffer_.remove(0, length);
    }
}

QByteArray RtuGatherer::flush() {
    return std::exchange(buffer_, {});
}

} // namespace sim
