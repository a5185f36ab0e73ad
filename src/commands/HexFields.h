#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The text forms of command fields and the bytes they are sent as. A conversion that fails
// leaves `error` naming the field and the bad text, in the user's language.

// Serial-rate, data-bit, parity and stop-bit texts of the interface fields, and TOUT.
struct InterfaceParams {
    QString rate = QStringLiteral("9600");
    QString dataBits = QStringLiteral("8");
    QString parity = QStringLiteral("none");
    QString stopBits = QStringLiteral("1");
    int tout = 10;
};

// The 5-byte interface block: a rate, data-bit or parity text outside its list is sent as its
// "other" code (0x00, 0x02, 0x00, 0x02).
QByteArray InterfaceBlock(const InterfaceParams& params);

// "1B50" -> 1B 50.
std::optional<QByteArray> PanIdBytes(const QString& text, QString* error);
// "07FFF800" -> 07 FF F8 00, most significant byte first.
std::optional<QByteArray> ChannelMaskBytes(const QString& text, QString* error);
// "0x 00 11 22 33 44 55 66 77" -> the 8 name bytes.
std::optional<QByteArray> ModemNameBytes(const QString& text, QString* error);
// The first 16 digits of a MAC text -> 8 bytes, the first written first.
std::optional<QByteArray> MacBytes(const QString& text, QString* error);
