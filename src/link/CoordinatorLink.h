#pragma once

#include "link/LinkState.h"

#include <QSerialPort>

// The coordinator side of the link: the serial port and the one transmit rule.
class CoordinatorLink {
public:
    explicit CoordinatorLink(LinkState& state) : state_(state) {}

    QSerialPort& Com() { return com_; }

    // Serial link: written to the port at once. TCP link: queued for the secondary server.
    // False when the serial port is closed or takes fewer bytes than given.
    bool SendToCoordinator(const MsgData& msg);

private:
    LinkState& state_;
    QSerialPort com_;
};
