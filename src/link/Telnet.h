#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// Telnet (RFC 854, 855) as a serial device server speaks it: the serial line's bytes with 0xFF
// doubled, option negotiation and subnegotiation between them.
namespace telnet {
inline constexpr quint8 kSE = 240;
inline constexpr quint8 kSB = 250;
inline constexpr quint8 kWILL = 251;
inline constexpr quint8 kWONT = 252;
inline constexpr quint8 kDO = 253;
inline constexpr quint8 kDONT = 254;
inline constexpr quint8 kIAC = 255;

inline constexpr quint8 kBinary = 0;
inline constexpr quint8 kSuppressGoAhead = 3;
inline constexpr quint8 kComPort = 44; // RFC 2217

struct Event {
    quint8 command; // kWILL, kWONT, kDO, kDONT, or kSB for a subnegotiation
    quint8 option;
    QByteArray value; // a subnegotiation's bytes after the option, undoubled
};

// The line's bytes with every 0xFF doubled.
QByteArray Escaped(QByteArrayView data);
// IAC <command> <option>.
QByteArray Negotiation(quint8 command, quint8 option);
// IAC SB <option> <value, 0xFF doubled> IAC SE.
QByteArray Subnegotiation(quint8 option, QByteArrayView value);

// Splits what the server sends into the line's bytes and telnet events; holds a command cut
// between two reads until the rest arrives.
class Reader {
public:
    void feed(QByteArrayView bytes, QByteArray& data, std::vector<Event>& events);

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    static constexpr qsizetype kLongestSub = 64; // longer ones are nothing we asked for

    State state_ = State::Data;
    quint8 command_ = 0;
    QByteArray sub_;
    bool subTooLong_ = false;
};
} // namespace telnet
