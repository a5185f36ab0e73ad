/*
 * Decides which client addresses may use the servers and builds that policy from three settings
 * texts. The parser stops at the first text it cannot read and returns nothing, so a half-read
 * policy never comes back.
 */
#include "bridge/AccessPolicy.h"

#include <QRegularExpression>

namespace {
// IPv4 clients of a dual-stack listener arrive as ::ffff:a.b.c.d.
QHostAddress plain(const QHostAddress& address) {
    // isInSubnet() matches only networks of the same protocol, so a mapped address left as it is
    // would miss every IPv4 entry of the list.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}
} // namespace

bool AccessPolicy::admits(const QHostAddress& peer) const {
    if (allowed.empty()) return true;
    const QHostAddress address = plain(peer);
    for (const auto& [network, prefix] : allowed)
        if (address.isInSubnet(network, prefix)) return true;
    return false;
}

std::optional<AccessPolicy> ParseAccessPolicy(const QString& bind, const QString& allow,
                                              const QString& maxClients, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<AccessPolicy> {
        if (error) *error = why;
        return std::nullopt;
    };
    AccessPolicy policy;
    // A blank text keeps the default, any IPv4 address.
    if (!bind.trimmed().isEmpty() && !policy.bind.setAddress(bind.trimmed()))
        return fail(QStringLiteral("Недопустимый адрес сервера: \"%1\"").arg(bind));
    const QStringList entries =
        allow.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        std::pair<QHostAddress, int> network;
        if (entry.contains(u'/')) {
            network = QHostAddress::parseSubnet(entry);
        } else if (network.first.setAddress(entry)) {
            network.second = network.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        }
        // A failed parseSubnet() gives a prefix of -1, and a failed setAddress() leaves the
        // address null.
        if (network.first.isNull() || network.second < 0)
            return fail(QStringLiteral("Недопустимый адрес в списке разрешенных клиентов: \"%1\"")
                            .arg(entry));
        policy.allowed.push_back(network);
    }
    bool ok = false;
    policy.maxClients = maxClients.trimmed().toInt(&ok);
    // Empty text fails the conversion and 0 fails the range check.
    if (!ok || policy.maxClients < 1)
        return fail(
            QStringLiteral("Недопустимое число подключений клиентов: \"%1\"").arg(maxClients));
    return policy;
}
