#pragma once

#include "Faults.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace sim {

// One entry of a node's radio neighbourhood. The identifier is looked up from the neighbour's
// serial number when the report is built, so a scenario names neighbours only by serial number.
struct Neighbour {
    QString sn;
    quint8 linkQuality = 0;
    quint8 relation = 0x13; // high nibble availability, low nibble relation
};

// The meter behind a router: a Modbus RTU slave with two register banks from address 0.
struct MeterConfig {
    quint8 slave = 1;
    QList<quint16> holding;
    QList<quint16> input;
};

// Interface parameters in the wire codes of the 5-byte interface block.
struct InterfaceParams {
    quint8 rate = 0x08;
    quint8 dataBits = 0x01;
    quint8 parity = 0x01;
    quint8 stopBits = 0x01;
    quint8 timeout = 10;

    QByteArray bytes() const {
        const char b[] = {char(rate), char(dataBits), char(parity), char(stopBits), char(timeout)};
        return QByteArray(b, sizeof b);
    }
    void setBytes(QByteArrayView b);
};

struct Coordinator {
    QString sn;
    QByteArray mac;   // 8
    QByteArray alias; // 8
    QByteArray name;  // 8, the modem name of 0x1B
    quint16 panId = 0;
    quint32 channelMask = 0x07FFF800;
    quint8 channel = 11;
    QByteArray extPanId; // 8
    InterfaceParams iface;
    bool indicators = true;
    bool rs485Normal = true;
    QByteArray firmware;   // 4
    QByteArray identifier; // 7
    quint8 networkStatus = 0x09;
    QList<quint16> blockedPans;
    QList<QPair<quint8, quint8>> processes; // static (code, value) pairs of 0x19
    QList<Neighbour> neighbours;
    NodeFaults faults;
};

struct Router {
    QString sn;
    QByteArray mac;   // 8
    QByteArray alias; // 8
    quint16 nwk = 0;
    quint16 parent = 0;
    quint8 status = 0; // the address table's status byte
    QList<Neighbour> neighbours;
    MeterConfig meter;
    InterfaceParams iface;
    quint16 panId = 0;
    quint32 channelMask = 0;
    NodeFaults faults;
};

// Delays of the simulated network, in milliseconds before the time scale is applied.
struct Timing {
    int answerMs = 5; // a local answer
    int asyncMs =
        1500;         // from a synchronous result to the asynchronous one (0x84, 0x86, 0x88, 0x8A)
    int joinMs = 300; // between two routers joining after network forming
    int restartMs = 1000; // from a restart to the device-start report
    int meterMs = 50;     // a meter's reply time
};

struct Scenario {
    Coordinator coordinator;
    QList<Router> routers;
    bool formed = true; // routers already joined at start
    Timing timing;
};

// Parses a scenario; on failure returns nothing and sets `error`.
std::optional<Scenario> ParseScenario(const QByteArray& json, QString* error);
std::optional<Scenario> LoadScenario(const QString& path, QString* error);

} // namespace sim
