/*
 * Reads the meter address from the start of a request, where the first byte either selects one of
 * three longer forms or is itself the address. RequestAddressText() builds on the same parser and
 * falls back to a hex dump when it yields nothing.
 */
#include "bridge/RequestAddress.h"

#include "link/Frame.h"
#include "link/ModemAddress.h"

namespace {
constexpr quint8 kAliasRequest = 0xFC;
constexpr quint8 kLongAddress = 0x7E;
constexpr quint8 kDecimalAddress = 0x23;

quint32 bigEndian32(QByteArrayView b) {
    return quint32(quint8(b[0])) << 24 | quint32(quint8(b[1])) << 16 | quint32(quint8(b[2])) << 8 |
           quint32(quint8(b[3]));
}
} // namespace

std::optional<RequestAddress> ParseRequestAddress(QByteArrayView request) {
    if (request.isEmpty()) return std::nullopt;
    RequestAddress address;
    address.value = quint8(request[0]);
    if (address.value == kAliasRequest) {
        if (request.size() < 5) return std::nullopt;
        address.byAlias = true;
        // Four zero bytes in front bring the alias to its full eight.
        address.alias = QByteArray(4, '\0') + request.sliced(1, 4).toByteArray();
        address.aliasText = AliasText(address.alias);
        // The prefix above bit 31 keeps aliases apart from 32-bit addresses: FC 00 00 00 05
        // becomes 0xFC00000005, not 5.
        address.value = qint64(kAliasRequest) << 32 | bigEndian32(request.sliced(1, 4));
        return address;
    }
    if (address.value == kLongAddress) {
        if (request.size() < 5) return std::nullopt;
        address.value = bigEndian32(request.sliced(1, 4));
    }
    if (address.value == kDecimalAddress) {
        // Also reached by a 7E request whose value is 0x23: its bytes are no digits then.
        if (quint8(request[0]) != kDecimalAddress || request.size() < 4) return std::nullopt;
        qint64 number = 0;
        for (char c : request.sliced(1, 3)) {
            if (c < '0' || c > '9') return std::nullopt;
            // The digits 1, 2, 3 build up as 1, 12, 123; leading zeros vanish, so "#007" is
            // address 7.
            number = number * 10 + (c - '0');
        }
        address.value = number;
    }
    return address;
}

QString RequestAddressText(QByteArrayView request) {
    const std::optional<RequestAddress> address = ParseRequestAddress(request);
    // At most five bytes are dumped, and qMin keeps first() within a shorter or empty request.
    if (!address)
        return QStringLiteral("адрес не прочитан (%1)")
            .arg(HexDump(request.first(qMin<qsizetype>(request.size(), 5))).trimmed());
    if (address->byAlias) return QStringLiteral("псевдоним ") + address->aliasText;
    return QString::number(address->value);
}
