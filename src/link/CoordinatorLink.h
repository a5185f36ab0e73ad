#pragma once

#include "link/LinkState.h"
#include "link/RemotePort.h"

#include <QSerialPort>

// The coordinator side of the link: the serial port, or the same line at a TCP address, and
// the one transmit rule.
class CoordinatorLink {
public:
    explicit CoordinatorLink(LinkState& state) : state_(state) {}

    // The serial port; with the line at a TCP address it keeps the line's settings.
    QSerialPort& Com() { return com_; }
    RemotePort& Remote() { return remote_; }
    bool remote() const { return remote_.started(); }
    // Where the line's bytes come and go now.
    QIODevice& device() { return remote() ? static_cast<QIODevice&>(remote_) : com_; }
    bool isOpen() const { return remote() ? remote_.isOpen() : com_.isOpen(); }

    // Serial link: written to the port at once. TCP link: queued for the secondary server.
    // False when the serial port is closed or takes fewer bytes than given.
    bool SendToCoordinator(const MsgData& msg);

private:
    LinkState& state_;
    QSerialPort com_;
    RemotePort remote_;
};
