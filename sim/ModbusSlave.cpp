/*
 * Plays one Modbus meter: handle checks a request's CRC and address, serves it from two register
 * banks in memory and returns the finished reply or exception. An empty optional means the meter
 * stays silent. Writes go to the holding bank only; on reads a live value from MeterValues takes
 * precedence over the stored word.
 */
#include "ModbusSlave.h"

#include "Bytes.h"
#include "MeterValues.h"
#include "link/ModbusCrc.h"

#include <QDateTime>
#include <algorithm>

namespace sim {

namespace {
constexpr quint8 kIllegalFunction = 0x01;
constexpr quint8 kIllegalAddress = 0x02;
constexpr quint8 kIllegalValue = 0x03;

// Pads with zeros or cuts to the full bank size, so handle can index a bank after checking against
// kBankSize alone.
QList<quint16> bank(const QList<quint16>& initial) {
    QList<quint16> b(ModbusSlave::kBankSize, 0);
    std::copy_n(initial.cbegin(), std::min<qsizetype>(initial.size(), ModbusSlave::kBankSize),
                b.begin());
    return b;
}
} // namespace

// The CRC goes out low byte first: 0x1234 is appended as 34 12.
QByteArray WithModbusCrc(QByteArray pdu) {
    const quint16 crc = ModbusCrc16(pdu);
    pdu.append(char(crc & 0xFF));
    pdu.append(char(crc >> 8));
    return pdu;
}

bool HasValidModbusCrc(QByteArrayView frame) {
    // Address, function and CRC make four bytes; handle relies on this minimum when it indexes and
    // slices the request.
    if (frame.size() < 4) return false;
    const quint16 crc = ModbusCrc16(frame.first(frame.size() - 2));
    return quint8(frame[frame.size() - 2]) == (crc & 0xFF) &&
           quint8(frame[frame.size() - 1]) == (crc >> 8);
}

ModbusSlave::ModbusSlave(const MeterConfig& config)
    : slave_(config.slave), holding_(bank(config.holding)), input_(bank(config.input)) {}

QByteArray ModbusSlave::exception(quint8 function, quint8 code) const {
    // The high bit marks the refusal: function 0x03 is answered as 0x83.
    return WithModbusCrc(Bytes({slave_, quint8(function | 0x80), code}));
}

std::optional<QByteArray> ModbusSlave::handle(QByteArrayView request) {
    if (!HasValidModbusCrc(request)) return std::nullopt;
    const quint8 address = quint8(request[0]);
    if (address != slave_ && address != 0) return std::nullopt;
    const bool broadcast = address == 0;
    const quint8 function = quint8(request[1]);
    // Drops address, function and CRC, so offsets below count from the first data byte.
    const QByteArrayView pdu = request.sliced(2, request.size() - 4);
    QByteArray reply = Bytes({slave_, function});
    // A broadcast is never answered, not even with an exception.
    const auto refuse = [&](quint8 code) -> std::optional<QByteArray> {
        if (broadcast) return std::nullopt;
        return exception(function, code);
    };

    switch (function) {
    case 0x03:
    case 0x04: {
        if (broadcast) return std::nullopt;
        if (pdu.size() != 4) return refuse(kIllegalValue);
        const int start = ReadWord(pdu, 0);
        const int count = ReadWord(pdu, 2);
        // 125 registers make 250 bytes, which still fits the one-byte count in the reply.
        if (count < 1 || count > 125) return refuse(kIllegalValue);
        // The sum is an int, so a start near 65535 cannot wrap round and slip past the limit.
        if (start + count > kBankSize) return refuse(kIllegalAddress);
        const QList<quint16>& regs = function == 0x03 ? holding_ : input_;
        reply.append(char(count * 2));
        const MeterValues live(slave_, QDateTime::currentMSecsSinceEpoch());
        for (int i = 0; i < count; ++i)
            reply.append(Word(live.word(function, start + i).value_or(regs[start + i])));
        return WithModbusCrc(reply);
    }
    case 0x06: {
        if (pdu.size() != 4) return refuse(kIllegalValue);
        const int at = ReadWord(pdu, 0);
        if (at >= kBankSize) return refuse(kIllegalAddress);
        holding_[at] = ReadWord(pdu, 2);
        // A broadcast write has taken effect by now; only its reply is withheld.
        if (broadcast) return std::nullopt;
        reply.append(pdu.toByteArray());
        return WithModbusCrc(reply);
    }
    case 0x10: {
        if (pdu.size() < 5) return refuse(kIllegalValue);
        const int start = ReadWord(pdu, 0);
        const int count = ReadWord(pdu, 2);
        const int bytes = quint8(pdu[4]);
        // Two registers need a byte count of 4 and 9 bytes of data in all. Everything is checked
        // before the first store, so a refused request leaves the bank unchanged.
        if (count < 1 || count > 123 || bytes != count * 2 || pdu.size() != 5 + bytes)
            return refuse(kIllegalValue);
        if (start + count > kBankSize) return refuse(kIllegalAddress);
        for (int i = 0; i < count; ++i)
            holding_[start + i] = ReadWord(pdu, 5 + 2 * i);
        if (broadcast) return std::nullopt;
        // The reply repeats start and count without the values, 8 bytes with address, function and
        // CRC.
        reply.append(Word(quint16(start)));
        reply.append(Word(quint16(count)));
        return WithModbusCrc(reply);
    }
    default:
        return refuse(kIllegalFunction);
    }
}

} // namespace sim
