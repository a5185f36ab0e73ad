#pragma once

#include "link/Telnet.h"

#include <QSerialPort>
#include <array>
#include <optional>

// The client's half of a telnet session with COM port control (RFC 2217): what it offers on
// connecting, how it answers the server (yes to binary data, suppressed go-ahead and port
// control, no to anything else, never confirming a state already in force), the line settings
// as the option's commands, and what the server reports of its port. Bytes in, bytes out.
class ComPortControl {
public:
    struct Line {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        bool operator==(const Line&) const = default;
    };
    // What the server says its port has now.
    struct Reported {
        std::optional<qint32> baud;
        std::optional<quint8> dataBits;
        std::optional<quint8> parity;   // the option's codes: 1 none, 2 odd, 3 even
        std::optional<quint8> stopBits; // 1, 2, or 3 for one and a half
    };

    // A new session: the offers, and the line to set once the server agrees to port control.
    QByteArray start(const Line& line);
    // The answer to one event from the server (often nothing).
    QByteArray answer(const telnet::Event& event);
    // The line to set: sent now if the server controls its port, else when it agrees.
    QByteArray setLine(const Line& line);
    bool controlsPort() const { return local_[telnet::kComPort] == Yes; }
    bool refusedPortControl() const { return refused_; }
    const Reported& reported() const { return reported_; }

private:
    enum State : quint8 { No, Asked, Yes };
    QByteArray lineCommands() const;

    std::array<State, 256> local_{};  // options this side does (WILL)
    std::array<State, 256> remote_{}; // options the server does (DO)
    Line line_;
    bool refused_ = false;
    Reported reported_;
};
