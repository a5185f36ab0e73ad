// The one table of the commands the simulated coordinator understands, by type byte.
#include "ModemNetwork.h"

#include "Bytes.h"

namespace sim {

namespace {
// Makes the body of a one-byte answer. The count-and-fill constructor keeps a zero as a real byte,
// so byte(0x00) has size 1 and is not an empty body.
QByteArray byte(quint8 v) {
    return QByteArray(1, char(v));
}
} // namespace

// Gives a view of the rows, which stand in ascending order of type byte with each type listed
// once. The lambdas capture nothing and get the network as their argument, so the same rows serve
// every ModemNetwork. Because they are written inside a member function, they may use private
// members such as sc_.
std::span<const ModemNetwork::Command> ModemNetwork::commandTable() {
    // A row either names a handler or, for the thirteen local parameters, the value that the
    // answer (type + 0x40) carries.
    using N = ModemNetwork;
    // In each row exactly one of the last two entries is set, and a new row must keep to that. A
    // handler gets the request body and may change the network; a value function gets neither the
    // body nor write access, so it can only report. For example, type 0x11 is answered as 0x51
    // with the channel as its one byte. Needs::Network marks the commands 0x81, 0x84, 0x86, 0x88,
    // 0x8A and 0x8C; the other rows, among them 0x85, 0x89, 0x8B and 0x8D, ask for nothing.
    static const Command table[] = {
        {0x01, "apply configuration", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.applyConfig(b); }, nullptr},
        {0x02, "interface parameters", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.interfaceParams(b); }, nullptr},
        {0x03, "PAN ID", Needs::Nothing, [](N& n, QByteArrayView b) { n.panId(b); }, nullptr},
        {0x04, "channel list", Needs::Nothing, [](N& n, QByteArrayView b) { n.channelList(b); },
         nullptr},
        {0x08, "device type", Needs::Nothing, nullptr,
         [](const N&) -> QByteArray { return byte(0x00); }},
        {0x09, "MAC", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return n.sc_.coordinator.mac; }},
        {0x0A, "serial number", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return n.snField(kCoordinator); }},
        {0x0F, "firmware version", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return n.sc_.coordinator.firmware; }},
        {0x10, "identifier", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return n.sc_.coordinator.identifier; }},
        {0x11, "channel", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return byte(n.sc_.coordinator.channel); }},
        {0x12, "network address", Needs::Nothing, nullptr,
         [](const N&) -> QByteArray { return Word(0x0000); }},
        {0x13, "parent network address", Needs::Nothing, nullptr,
         [](const N&) -> QByteArray { return Word(0xFFFF); }},
        {0x14, "extended PAN ID", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return n.sc_.coordinator.extPanId; }},
        {0x15, "parent MAC", Needs::Nothing, nullptr,
         [](const N&) -> QByteArray { return QByteArray(8, char(0xFF)); }},
        {0x16, "network status", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return byte(n.sc_.coordinator.networkStatus); }},
        {0x17, "neighbour count", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray {
             // The answer has a single byte for the count, so a list of up to 255 neighbours is
             // reported exactly.
             return byte(quint8(n.sc_.coordinator.neighbours.size()));
         }},
        {0x18, "blocked networks", Needs::Nothing, nullptr,
         [](const N& n) -> QByteArray { return n.blockedList(); }},
        {0x19, "process status", Needs::Nothing, [](N& n, QByteArrayView b) { n.funcStatus(b); },
         nullptr},
        {0x1A, "indicators", Needs::Nothing, [](N& n, QByteArrayView b) { n.indicators(b); },
         nullptr},
        {0x1B, "modem name", Needs::Nothing, [](N& n, QByteArrayView b) { n.modemName(b); },
         nullptr},
        {0x1C, "enter boot loader", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.enterBootLoader(b); }, nullptr},
        {0x1D, "RS-485 mode", Needs::Nothing, [](N& n, QByteArrayView b) { n.rs485Mode(b); },
         nullptr},
        {0x81, "data to router", Needs::Network, [](N& n, QByteArrayView b) { n.dataToRouter(b); },
         nullptr},
        {0x84, "router configuration", Needs::Network,
         [](N& n, QByteArrayView b) { n.routerConfig(b); }, nullptr},
        {0x85, "address table", Needs::Nothing,
         [](N& n, QByteArrayView b) { n.addressTableCmd(b); }, nullptr},
        {0x86, "router search", Needs::Network, [](N& n, QByteArrayView b) { n.search(b); },
         nullptr},
        {0x88, "collect neighbourhood", Needs::Network,
         [](N& n, QByteArrayView b) { n.collect(b); }, nullptr},
        {0x89, "neighbour list", Needs::Nothing, [](N& n, QByteArrayView b) { n.neighbourList(b); },
         nullptr},
        {0x8A, "exclude router", Needs::Network, [](N& n, QByteArrayView b) { n.exclude(b); },
         nullptr},
        {0x8B, "form network", Needs::Nothing, [](N& n, QByteArrayView b) { n.formNetwork(b); },
         nullptr},
        {0x8C, "bridge mode", Needs::Network, [](N& n, QByteArrayView b) { n.bridgeMode(b); },
         nullptr},
        {0x8D, "coordinator restart", Needs::Nothing, [](N& n, QByteArrayView b) { n.restart(b); },
         nullptr},
    };
    // The span takes its length from the array, so a row added above needs no count changed
    // elsewhere. It owns nothing, and stays valid after the return only because the table is
    // static.
    return table;
}

} // namespace sim
