// The coordinator's local commands: its settings are read back as they were last written.
#include "ModemNetwork.h"

#include "Bytes.h"

#include "Codes.h"

#include "link/ModemAddress.h"

#include <algorithm>

namespace sim {

using namespace codes;

// Takes no payload and changes nothing, since the setters below store their values at once; the
// answer is a single zero byte.
void ModemNetwork::applyConfig(QByteArrayView body) {
    if (!body.isEmpty()) return stateError(kErrStructure);
    send(0x41, QByteArray(1, '\0'));
}

// The pattern the next commands share: an empty body reads the setting, a body of the exact size
// stores it and gets an empty answer, and any other size is refused before anything changes.
void ModemNetwork::interfaceParams(QByteArrayView body) {
    if (body.isEmpty()) return send(0x42, sc_.coordinator.iface.bytes());
    if (body.size() != 5) return stateError(kErrStructure);
    sc_.coordinator.iface.setBytes(body);
    send(0x42, {});
}

void ModemNetwork::panId(QByteArrayView body) {
    if (body.isEmpty()) return send(0x43, Word(sc_.coordinator.panId));
    if (body.size() != 2) return stateError(kErrStructure);
    sc_.coordinator.panId = ReadWord(body, 0);
    send(0x43, {});
}

void ModemNetwork::channelList(QByteArrayView body) {
    // A reference, so the assignment below changes the scenario's own mask.
    quint32& mask = sc_.coordinator.channelMask;
    if (body.isEmpty()) return send(0x44, Long(mask));
    if (body.size() != 4) return stateError(kErrStructure);
    mask = ReadLong(body, 0);
    send(0x44, {});
}

void ModemNetwork::funcStatus(QByteArrayView body) {
    // A request without the guard pattern is malformed for the modem.
    if (body != set_.funcStatusPattern) return stateError(kErrStructure);
    // The processes the simulator runs itself, then the scenario's for the other codes.
    QList<QPair<quint8, quint8>> pairs;
    // Reported only until the network is formed: 0x01 while forming, 0x00 before that.
    if (!formed_) pairs.append({0x8B, quint8(forming_ ? 0x01 : 0x00)});
    if (bridge_ >= 0) pairs.append({0x8C, 0x01});
    if (searching_) pairs.append({0x86, 0x01});
    if (!collecting_.isEmpty()) pairs.append({0x88, quint8(collecting_.size())});
    if (!excluding_.isEmpty()) pairs.append({0x8A, quint8(excluding_.size())});
    static constexpr quint8 kLive[] = {0x8B, 0x8C, 0x86, 0x88, 0x8A};
    // Scenario entries with a live code are skipped even when that process is idle, so a
    // configured 0x8C cannot show up while no bridge is open.
    for (const auto& p : sc_.coordinator.processes)
        if (std::find(std::begin(kLive), std::end(kLive), p.first) == std::end(kLive))
            pairs.append(p);
    pairs = pairs.first(std::min<qsizetype>(pairs.size(), 127)); // 1 + 2 * 127 bytes fill a frame
    // The count byte is taken after the cut, so it matches the pairs that follow.
    QByteArray answer(1, char(pairs.size()));
    for (const auto& p : pairs) {
        answer.append(char(p.first));
        answer.append(char(p.second));
    }
    send(0x59, answer);
}

void ModemNetwork::indicators(QByteArrayView body) {
    if (body.isEmpty())
        return send(0x5A, QByteArray(1, char(sc_.coordinator.indicators ? 0x01 : 0x00)));
    // The cast matters where char is signed: 0xFF would compare as -1 and pass the test.
    if (body.size() != 1 || quint8(body[0]) > 1) return stateError(kErrStructure);
    sc_.coordinator.indicators = body[0] == 0x01;
    send(0x5A, {});
}

// Unlike the other settings, a wrong size is no state error: the answer carries status 0x01 and
// the old name stays.
void ModemNetwork::modemName(QByteArrayView body) {
    if (body.isEmpty()) return send(0x5B, sc_.coordinator.name);
    const bool ok = body.size() == address_field::kAliasSize;
    if (ok) sc_.coordinator.name = body.toByteArray();
    send(0x5B, QByteArray(1, char(ok ? 0x00 : 0x01)));
}

// Nine bytes of serial read the mode, a tenth byte sets it. The size is tested first because
// first(9) needs at least nine bytes. A read answers serial plus mode, a write the serial alone.
void ModemNetwork::rs485Mode(QByteArrayView body) {
    if (body.size() != 9 && body.size() != 10) return stateError(kErrStructure);
    if (body.first(9) != snField(kCoordinator)) return stateError(kErrBadSerial);
    if (body.size() == 9)
        return send(0x5D, body.toByteArray() + char(sc_.coordinator.rs485Normal ? 0x01 : 0x00));
    if (quint8(body[9]) > 1) return stateError(kErrStructure);
    sc_.coordinator.rs485Normal = body[9] == 0x01;
    send(0x5D, body.first(9).toByteArray());
}

// Builds a count byte and one word per entry. The limit of 127 keeps the body at 1 + 2 * 127 = 255
// bytes; with 130 entries stored, the last three are left out.
QByteArray ModemNetwork::blockedList() const {
    const auto& pans = sc_.coordinator.blockedPans;
    const int count = std::min<int>(int(pans.size()), 127);
    QByteArray body(1, char(count));
    for (int i = 0; i < count; ++i)
        body.append(Word(pans[i]));
    return body;
}

} // namespace sim
