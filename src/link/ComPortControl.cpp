/*
 * Negotiates telnet options as a client and turns line settings into port-control commands. start
 * resets the session and returns the opening offers; after that answer takes the server's events
 * one by one and returns the bytes to send back. Two tables, one per direction, remember whether
 * each option is off, asked for or in force, which tells a confirmation from a new request. The
 * wanted line is stored at once but goes out only after the server has accepted port control.
 */
#include "link/ComPortControl.h"

namespace {
using namespace telnet;

// The option's commands from client to server; the server answers each with its code + 100.
constexpr quint8 kSetBaudRate = 1;
constexpr quint8 kSetDataSize = 2;
constexpr quint8 kSetParity = 3;
constexpr quint8 kSetStopSize = 4;
constexpr quint8 kSetControl = 5;
constexpr quint8 kServerOffset = 100;
// SET-CONTROL values: no flow control; DTR and RTS held off, as the modem wants them.
constexpr quint8 kNoFlowControl = 1;
constexpr quint8 kDtrOff = 9;
constexpr quint8 kRtsOff = 12;

bool WantedHere(quint8 option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}
// Port control is missing here because this side offers it with WILL and does not ask the server
// to perform it.
bool WantedThere(quint8 option) {
    return option == kBinary || option == kSuppressGoAhead;
}

quint8 ParityCode(QSerialPort::Parity parity) {
    switch (parity) {
    case QSerialPort::OddParity:
        return 2;
    case QSerialPort::EvenParity:
        return 3;
    case QSerialPort::MarkParity:
        return 4;
    case QSerialPort::SpaceParity:
        return 5;
    default:
        return 1;
    }
}

// The codes do not follow the number of bits: 2 means two stop bits and 3 means one and a half.
quint8 StopCode(QSerialPort::StopBits stop) {
    switch (stop) {
    case QSerialPort::TwoStop:
        return 2;
    case QSerialPort::OneAndHalfStop:
        return 3;
    default:
        return 1;
    }
}

QByteArray Command(quint8 command, QByteArrayView value) {
    QByteArray body(1, char(command));
    body.append(value);
    return Subnegotiation(kComPort, body);
}
} // namespace

QByteArray ComPortControl::start(const Line& line) {
    // Clearing both tables matters on a reconnect: an option left at Yes would make the server's
    // new DO or WILL look like a repeat and go unanswered.
    local_.fill(No);
    remote_.fill(No);
    refused_ = false;
    reported_ = {};
    line_ = line;
    QByteArray out;
    for (const quint8 option : {kBinary, kSuppressGoAhead, kComPort}) {
        local_[option] = Asked;
        out += Negotiation(kWILL, option);
    }
    for (const quint8 option : {kBinary, kSuppressGoAhead}) {
        remote_[option] = Asked;
        out += Negotiation(kDO, option);
    }
    return out;
}

QByteArray ComPortControl::setLine(const Line& line) {
    line_ = line;
    // Before agreement nothing is returned, but the stored line is what the later DO for port
    // control sends.
    return controlsPort() ? lineCommands() : QByteArray();
}

QByteArray ComPortControl::lineCommands() const {
    const auto baud = quint32(line_.baud);
    // The rate goes out high byte first: 9600 is 0x2580, so the bytes are 00 00 25 80.
    const char baudBytes[4] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
    QByteArray out = Command(kSetBaudRate, QByteArrayView(baudBytes, 4));
    out += Command(kSetDataSize, QByteArray(1, char(8)));
    out += Command(kSetParity, QByteArray(1, char(ParityCode(line_.parity))));
    out += Command(kSetStopSize, QByteArray(1, char(StopCode(line_.stopBits))));
    for (const quint8 control : {kNoFlowControl, kDtrOff, kRtsOff})
        out += Command(kSetControl, QByteArray(1, char(control)));
    return out;
}

QByteArray ComPortControl::answer(const Event& event) {
    // As a single byte the option can index the 256-entry tables without a range check.
    const quint8 option = event.option;
    switch (event.command) {
    case kDO: {
        State& state = local_[option];
        // Staying silent on a state already in force keeps the two sides from confirming each
        // other endlessly.
        if (state == Yes) return {};
        if (!WantedHere(option)) return Negotiation(kWONT, option);
        // Must be read before the state changes. A DO after our WILL needs no reply, while an
        // unprompted DO for a wanted option is answered with WILL.
        const bool confirmsOurOffer = state == Asked;
        state = Yes;
        QByteArray out = confirmsOurOffer ? QByteArray() : Negotiation(kWILL, option);
        if (option == kComPort) out += lineCommands();
        return out;
    }
    case kDONT: {
        State& state = local_[option];
        const State was = state;
        state = No;
        // Covers both a rejected offer and a later withdrawal; a DONT for an option already off
        // does not count. The flag holds until the next start.
        if (option == kComPort && was != No) refused_ = true;
        // Only an option in force needs the WONT; after a mere offer, the DONT already settles it.
        return was == Yes ? Negotiation(kWONT, option) : QByteArray();
    }
    case kWILL: {
        State& state = remote_[option];
        if (state == Yes) return {};
        if (!WantedThere(option)) return Negotiation(kDONT, option);
        const bool confirmsOurRequest = state == Asked;
        state = Yes;
        return confirmsOurRequest ? QByteArray() : Negotiation(kDO, option);
    }
    case kWONT: {
        State& state = remote_[option];
        const State was = state;
        state = No;
        return was == Yes ? Negotiation(kDONT, option) : QByteArray();
    }
    case kSB:
        if (option != kComPort || event.value.isEmpty()) return {};
        {
            const auto code = quint8(event.value.at(0));
            const QByteArray v = event.value.mid(1);
            // A report is its command's code plus 100, so the baud rate arrives as 101 with four
            // bytes. Values of another length are ignored, leaving the earlier report. Each byte
            // passes through quint8 so that one of 0x80 or more is not sign-extended into the
            // higher bits.
            if (code == kServerOffset + kSetBaudRate && v.size() == 4)
                reported_.baud = qint32(quint32(quint8(v[0])) << 24 | quint32(quint8(v[1])) << 16 |
                                        quint32(quint8(v[2])) << 8 | quint8(v[3]));
            else if (code == kServerOffset + kSetDataSize && v.size() == 1)
                reported_.dataBits = quint8(v[0]);
            else if (code == kServerOffset + kSetParity && v.size() == 1)
                reported_.parity = quint8(v[0]);
            else if (code == kServerOffset + kSetStopSize && v.size() == 1)
                reported_.stopBits = quint8(v[0]);
        }
        return {};
    default:
        return {};
    }
}
