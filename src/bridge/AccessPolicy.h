#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Who may use the servers: the address they listen on, the client addresses or networks the
// primary server admits (none listed: every address), and how many clients may be connected.
struct AccessPolicy {
    QHostAddress bind{QHostAddress::AnyIPv4};
    std::vector<std::pair<QHostAddress, int>> allowed; // address and prefix length
    int maxClients = 64;

    bool admits(const QHostAddress& peer) const;
};

// From the settings' texts: bind "" (all) or an address; allow a list of addresses or networks
// ("192.168.1.0/24") separated by commas or blanks; maxClients a number from 1. Nothing, and
// the reason in the user's language, when one of them does not parse.
std::optional<AccessPolicy> ParseAccessPolicy(const QString& bind, const QString& allow,
                                              const QString& maxClients, QString* error);
