// The one table of the commands the simulated coordinator understands, by type byte.
#include "ModemNetwork.h"

#include "Bytes.h"

namespace sim {

namespace {
QByteArray byte(quint8 v) {
    return QByteArray(1, char(v));
}
} // namespace

std::span<const ModemNetwork::Command> ModemNetwork::commandTable() {
    // Reads of the thirteen local parameters answer type + 0x40 with a fixed body; a request
    // with a body is malformed.
    using N = ModemNetwork;
    static const auto read = [](N& n, QByteArrayView body, quint8 type, const QByteArray& value) {
        if (!body.isEmpty()) return n.stateError(0x00);
        n.send(quint8(type + 0x40), value);
    };
    static const Command table[] = {
        {0x01, "apply configuration", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.applyConfig(b); }},
        {0x02, "interface parameters", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.interfaceParams(b); }},
        {0x03, "PAN ID", Needs::Nothing, [](N& n, QByteArrayView b) { n.panId(b); }},
        {0x04, "channel list", Needs::Nothing, [](N& n, QByteArrayView b) { n.channelList(b); }},
        {0x08, "device type", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x08, byte(0x00)); }},
        {0x09, "MAC", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x09, n.sc_.coordinator.mac); }},
        {0x0A, "serial number", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x0A, n.snField(kCoordinator)); }},
        {0x0F, "firmware version", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x0F, n.sc_.coordinator.firmware); }},
        {0x10, "identifier", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x10, n.sc_.coordinator.identifier); }},
        {0x11, "channel", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x11, byte(n.sc_.coordinator.channel)); }},
        {0x12, "network address", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x12, Word(0x0000)); }},
        {0x13, "parent network address", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x13, Word(0xFFFF)); }},
        {0x14, "extended PAN ID", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x14, n.sc_.coordinator.extPanId); }},
        {0x15, "parent MAC", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x15, QByteArray(8, char(0xFF))); }},
        {0x16, "network status", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x16, byte(n.sc_.coordinator.networkStatus)); }},
        {0x17, "neighbour count", Needs::Nothing,
         [](N& n, QByteArrayView b) {
             read(n, b, 0x17, byte(quint8(n.sc_.coordinator.neighbours.size())));
         }},
        {0x18, "blocked networks", Needs::Nothing,
         [](N& n, QByteArrayView b) { read(n, b, 0x18, n.blockedList()); }},
        {0x19, "process status", Needs::Nothing, [](N& n, QByteArrayView b) { n.funcStatus(b); }},
        {0x1A, "indicators", Needs::Nothing, [](N& n, QByteArrayView b) { n.indicators(b); }},
        {0x1B, "modem name", Needs::Nothing, [](N& n, QByteArrayView b) { n.modemName(b); }},
        {0x1C, "enter boot loader", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.enterBootLoader(b); }},
        {0x1D, "RS-485 mode", Needs::Nothing, [](N& n, QByteArrayView b) { n.rs485Mode(b); }},
        {0x81, "data to router", Needs::Network, [](N& n, QByteArrayView b) { n.dataToRouter(b); }},
        {0x84, "router configuration", Needs::Network,
         [](N& n, QByteArrayView b) { n.routerConfig(b); }},
        {0x85, "address table", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.addressTableCmd(b); }},
        {0x86, "router search", Needs::Network, [](N& n, QByteArrayView b) { n.search(b); }},
        {0x88, "collect neighbourhood", Needs::Network,
         [](N& n, QByteArrayView b) { n.collect(b); }},
        {0x89, "neighbour list", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.neighbourList(b); }},
        {0x8A, "exclude router", Needs::Network, [](N& n, QByteArrayView b) { n.exclude(b); }},
        {0x8B, "form network", Needs::Nothing, [](N& n, QByteArrayView b) { n.formNetwork(b); }},
        {0x8C, "bridge mode", Needs::Network, [](N& n, QByteArrayView b) { n.bridgeMode(b); }},
        {0x8D, "coordinator restart", Needs::Nothing, [](N& n, QByteArrayView b) { n.restart(b); }},
    };
    return table;
}

} // namespace sim
