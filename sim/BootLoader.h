#pragma once

#include "Faults.h"

#include <QByteArray>
#include <QByteArrayView>

namespace sim {

// The coordinator's serial boot loader, the subset the program uses: packets of size, checksum
// (sum of the data bytes) and data, answered 00 CC (ACK) or 00 33 (NAK); PING, DOWNLOAD,
// GET_STATUS, SEND_DATA and RESET. A lone 0xCC or 0x00 between packets is the host's
// acknowledgement or padding and is passed over.
class BootLoader {
public:
    enum Command : quint8 {
        Ping = 0x20,
        Download = 0x21,
        GetStatus = 0x23,
        SendData = 0x24,
        Reset = 0x25
    };
    enum Status : quint8 {
        Success = 0x40,
        UnknownCmd = 0x41,
        InvalidCmd = 0x42,
        InvalidAdr = 0x43,
        FlashFail = 0x44,
        CrcFail = 0x45,
    };

    struct Result {
        QByteArray reply;
        qsizetype consumed = 0; // bytes used; fewer than given only after RESET
        bool reset = false;
        bool imageComplete = false;
    };

    explicit BootLoader(const NodeFaults& faults = {}) : faults_(faults) {}

    Result feed(QByteArrayView bytes);
    const QByteArray& image() const { return image_; }
    quint8 status() const { return status_; }

private:
    void runPacket(Result& result);

    NodeFaults faults_;
    NakCounter nak_;
    bool nakedAt_ = false; // the boot-nak-at fault has refused its packet
    QByteArray packet_;
    quint8 status_ = Success;
    bool downloading_ = false;
    quint32 expected_ = 0;
    QByteArray image_;
};

} // namespace sim
