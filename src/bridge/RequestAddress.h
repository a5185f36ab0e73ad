#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// How a client's request names its meter, read from the request's first bytes:
//   FC a1 a2 a3 a4   alias 00 00 00 00 a1 a2 a3 a4
//   7E b1 b2 b3 b4   address b1..b4, a 32-bit number, most significant byte first
//   23 d1 d2 d3      address written as three decimal digits ("#123")
//   b0               address b0
struct RequestAddress {
    bool byAlias = false;
    qint64 value = 0;  // the address (for an alias: $FC followed by the alias bytes' digits)
    QString aliasText; // "0x 00 00 00 00 a1 a2 a3 a4" for an alias request
    QByteArray alias;  // the 8 alias bytes
};

// Nothing when the request is too short for its addressing or its digits are not decimal.
std::optional<RequestAddress> ParseRequestAddress(QByteArrayView request);
// The address a request names, for a log line: the number, "псевдоним 0x ..", or what could not
// be read.
QString RequestAddressText(QByteArrayView request);
