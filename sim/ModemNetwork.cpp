/*
 * Turns the program's byte stream into frames, checks each one, dispatches it through a command
 * table and answers with output() signals. While a boot loader object exists the stream goes to it
 * instead, and its reset hands the remaining bytes back to the frame path. Frame answers leave
 * through send(), which applies the node's faults and the time scale; the boot loader's replies
 * bypass it. A router is known by its index in the scenario, which also indexes the meter,
 * refusal, line and hop vectors, while the address table is a separate list of such indices.
 */
#include "ModemNetwork.h"

#include "Codes.h"

#include "link/Frame.h"
#include "link/ModemAddress.h"

#include <QHash>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace sim {

using namespace codes;

ModemNetwork::ModemNetwork(Scenario scenario, SimSettings settings, QObject* parent)
    : QObject(parent), sc_(std::move(scenario)), set_(std::move(settings)), random_(set_.seed),
      formed_(sc_.formed) {
    if (!formed_) sc_.coordinator.networkStatus = kStatusIdle;
    const size_t routers = size_t(sc_.routers.size());
    meters_.reserve(routers);
    naks_.reserve(routers);
    lines_.reserve(routers);
    for (const Router& r : sc_.routers) {
        meters_.emplace_back(r.meter);
        naks_.emplace_back();
        MeterLine& line = lines_.emplace_back();
        line.silence = std::make_unique<QTimer>();
        line.silence->setSingleShot(true);
        line.silence->setInterval(kMeterLineSilenceMs);
        const int router = int(lines_.size()) - 1;
        // The timer keeps the router's index and looks the line up when it fires. What has
        // gathered by then goes to the meter under the handle and field of the latest piece.
        connect(line.silence.get(), &QTimer::timeout, this, [this, router] {
            MeterLine& l = lines_[size_t(router)];
            toMeter(router, l.handle, l.field, l.gatherer.flush());
        });
    }
    // A network formed from the start has all its routers in the table, in scenario order.
    // Otherwise the table starts empty and joinRouters() fills it.
    if (formed_)
        for (int i = 0; i < sc_.routers.size(); ++i)
            table_.append(i);
    QHash<quint16, quint16> parentOf;
    for (const Router& r : sc_.routers)
        parentOf.insert(r.nwk, r.parent);
    for (const Router& r : sc_.routers) {
        // A router whose parent is 0 is one hop away; one whose parent is that router makes one
        // step of the walk and gets 2. A parent address that no router has ends the walk too.
        int hops = 1;
        // A parent loop in a hand-written scenario ends the walk.
        for (quint16 at = r.parent; at != 0 && parentOf.contains(at) && hops < 64; ++hops)
            at = parentOf.value(at);
        hops_.push_back(hops);
    }
    radioClock_.start();
}

// Works on the unscaled clock, so elapsed time is divided by the time scale. At 10 frames a second
// and scale 1, two frames requested at time 0 with 20 ms of travel get 20 and 120: the first books
// the radio until 120.
int ModemNetwork::radioDelay(int travelMs) {
    if (set_.radioFps <= 0 || set_.timeScale <= 0) return travelMs;
    const double now = double(radioClock_.elapsed()) / set_.timeScale;
    const double at = std::max(now + travelMs, radioFreeAt_);
    radioFreeAt_ = at + 1000.0 / set_.radioFps;
    return int(std::ceil(at - now));
}

ModemNetwork::~ModemNetwork() = default;

int ModemNetwork::scaled(int ms) const {
    // The cap keeps the conversion to int in range for large delays or scales.
    return int(std::min(double(ms) * set_.timeScale, 1e9));
}

const NodeFaults& ModemNetwork::faultsOf(int node) const {
    // The coordinator's index is -1, so it must be told apart before the router list is indexed.
    return node == kCoordinator ? sc_.coordinator.faults : sc_.routers[node].faults;
}

void ModemNetwork::receive(QByteArrayView chunk) {
    if (boot_) {
        feedBootLoader(chunk);
        return;
    }
    assembler_.append(chunk);
    while (auto frame = assembler_.next()) {
        handleFrame(*frame);
        if (boot_) {
            // The bytes after the enter-bootloader request belong to the boot loader.
            feedBootLoader(assembler_.takePending());
            return;
        }
    }
}

void ModemNetwork::handleFrame(const ReceivedFrame& frame) {
    const QString type =
        QStringLiteral("0x") + QString::number(frame.type(), 16).rightJustified(2, u'0').toUpper();
    // Silence is tested first, so a silent coordinator does not even report a bad check byte.
    if (faultsOf(kCoordinator).silent)
        return Q_EMIT note(type + QStringLiteral(" ignored: the coordinator is silent"));
    if (!frame.checkOk) {
        Q_EMIT note(type + QStringLiteral(" refused: bad check byte"));
        return stateError(kErrStructure);
    }
    // This runs before the command lookup, so an unknown type can meet the nak fault as well.
    if (coordinatorNak_.refuseNext(faultsOf(kCoordinator))) {
        // The refusal the program's waits stop on: "cannot be executed".
        Q_EMIT note(type + QStringLiteral(" refused: nak fault"));
        return stateError(kErrCannotRun);
    }
    const Command* command = findCommand(frame.type());
    if (!command) {
        Q_EMIT note(type + QStringLiteral(" refused: unknown command"));
        return stateError(kErrUnknownCommand);
    }
    Q_EMIT note(type + u' ' + QLatin1String(command->name));
    if (command->needs == Needs::Network && !formed_) {
        Q_EMIT note(type + QStringLiteral(" refused: the network is not formed"));
        return stateError(kErrCannotRun);
    }
    // A table entry without a handler is a parameter read, answered from its value function.
    if (command->handler)
        command->handler(*this, frame.body());
    else
        readParameter(command->type, frame.body(), command->value(*this));
}

void ModemNetwork::readParameter(quint8 type, QByteArrayView body, const QByteArray& value) {
    // A read carries no body; one with a body is malformed.
    if (!body.isEmpty()) return stateError(kErrStructure);
    // The answer's type is the request's plus 0x40, so a read of 0x05 is answered with 0x45.
    send(quint8(type + 0x40), value);
}

const ModemNetwork::Command* ModemNetwork::findCommand(quint8 type) {
    for (const Command& c : commandTable())
        if (c.type == type) return &c;
    return nullptr;
}

void ModemNetwork::send(quint8 type, const QByteArray& body, int node, int delayMs) {
    const NodeFaults& faults = faultsOf(node);
    if (faults.silent) return;
    // A negative delay stands for the scenario's usual answer time. Lateness is added before
    // scaling: 20 ms plus 100 ms late at scale 0.5 gives 60 ms.
    const int delay = scaled((delayMs < 0 ? sc_.timing.answerMs : delayMs) + faults.lateMs);
    // The pieces are shaped now, not when the timer fires, so a later change of the faults leaves
    // a queued frame alone and random numbers are drawn in the order of the calls.
    const QList<QByteArray> pieces = ShapeFrame(faults, BuildFrame(type, body).Msg, random_);
    const auto write = [this, pieces] {
        for (const QByteArray& piece : pieces)
            Q_EMIT output(piece);
    };
    // Without a delay the bytes go out before send() returns; enterBootLoader() asks for this.
    if (delay <= 0)
        write();
    else
        QTimer::singleShot(delay, this, write);
}

void ModemNetwork::stateError(quint8 code) {
    send(0x4B, QByteArray(1, char(code)));
}

void ModemNetwork::confirm(quint8 type, quint8 handle, QByteArrayView sn, quint8 result, int node,
                           int delayMs) {
    QByteArray body(1, char(handle));
    body.append(sn.first(std::min<qsizetype>(sn.size(), address_field::kSize)));
    body.append(char(result));
    send(type, body, node, delayMs);
}

int ModemNetwork::routerBySnField(QByteArrayView field) const {
    for (int i = 0; i < sc_.routers.size(); ++i)
        if (AddressFieldFromSN(sc_.routers[i].sn) == field) return i;
    return -1;
}

int ModemNetwork::routerByAddressField(QByteArrayView field) const {
    // The alias follows the first byte of an alias field; other fields are matched as serial
    // numbers.
    if (!IsAliasField(field)) return routerBySnField(field);
    for (int i = 0; i < sc_.routers.size(); ++i)
        if (field.sliced(1) == sc_.routers[i].alias) return i;
    return -1;
}

QByteArray ModemNetwork::snField(int node) const {
    return AddressFieldFromSN(node == kCoordinator ? sc_.coordinator.sn : sc_.routers[node].sn);
}

quint16 ModemNetwork::nwkOf(int node) const {
    return node == kCoordinator ? 0x0000 : sc_.routers[node].nwk;
}

quint16 ModemNetwork::nwkOfSn(const QString& sn) const {
    if (sn == sc_.coordinator.sn) return 0x0000;
    for (const Router& r : sc_.routers)
        if (r.sn == sn) return r.nwk;
    // 0xFFFF marks a serial number that belongs to no node of the scenario.
    return 0xFFFF;
}

void ModemNetwork::feedBootLoader(QByteArrayView bytes) {
    if (bytes.isEmpty() || !boot_) return;
    const BootLoader::Result result = boot_->feed(bytes);
    if (!result.reply.isEmpty()) Q_EMIT output(result.reply);
    // QSaveFile replaces the target only on commit, so a short write leaves an existing file as it
    // was and sends no signal.
    if (result.imageComplete && !set_.firmwareOut.isEmpty()) {
        QSaveFile file(set_.firmwareOut);
        if (file.open(QIODevice::WriteOnly) &&
            file.write(boot_->image()) == boot_->image().size() && file.commit())
            Q_EMIT imageWritten(set_.firmwareOut);
    }
    if (!result.reset) return;
    Q_EMIT note(QStringLiteral("boot loader reset: back to the firmware"));
    // The boot loader must be gone before receive() runs, or the remaining bytes would go back
    // into it.
    boot_.reset();
    send(0x4D, QByteArray(1, char(kReasonFirmwareUpdate)), kCoordinator, sc_.timing.restartMs);
    receive(bytes.sliced(result.consumed));
}

void ModemNetwork::enterBootLoader(QByteArrayView body) {
    const bool accepted = body == set_.bootPattern;
    // At once: the boot loader's own replies must not overtake this answer.
    send(0x5C, QByteArray(1, char(accepted ? 0x00 : 0x01)), kCoordinator, 0);
    if (!accepted) return Q_EMIT note(QStringLiteral("boot loader refused: wrong guard pattern"));
    // From here receive() sends the rest of its chunk to the boot loader.
    boot_ = std::make_unique<BootLoader>(faultsOf(kCoordinator));
    Q_EMIT note(QStringLiteral("boot loader entered"));
}

void ModemNetwork::restart(QByteArrayView body) {
    // SN (9), mode: 0x01 keeps the network, 0x02 clears it.
    const bool valid = body.size() == 10 && body.first(9) == snField(kCoordinator) &&
                       (body[9] == 0x01 || body[9] == 0x02);
    send(0xCD, QByteArray(1, char(valid ? 0x01 : 0x02)));
    if (!valid) return;
    // Steps already scheduled through later() now do nothing, so the marks they would have removed
    // are cleared here. Otherwise a collection cut short by the restart would be reported as
    // running from then on.
    ++epoch_;
    collecting_.clear();
    excluding_.clear();
    searching_ = false;
    bridge_ = -1;
    forming_ = false;
    // With mode 0x01 the table stays, so routers that joined before a restart in mid-forming are
    // kept and the next forming takes up the others.
    if (body[9] == 0x02) {
        formed_ = false;
        table_.clear();
        report_.reset();
        sc_.coordinator.networkStatus = 0x00;
    }
    send(0x4D, QByteArray(1, char(kReasonRemoteReset)), kCoordinator, sc_.timing.restartMs);
}

} // namespace sim
