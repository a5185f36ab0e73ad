// Data frames to routers: the coordinator confirms, the router's meter answers in fragments.
#include "ModemNetwork.h"

#include "Codes.h"
#include "MeterForwarder.h"

#include "link/ModemAddress.h"

namespace sim {

using namespace codes;

namespace {
// With an address field of nine bytes the header takes 11, which leaves 244 for data in a body of
// at most 255.
constexpr int kHeader = 1 + 1 + address_field::kSize; // handle, fragment byte, address
constexpr int kMaxData = 255 - kHeader;
constexpr int kMaxFragments = 15; // the fragment byte holds count and number in 4 bits each
} // namespace

// Confirms the frame to the host first and only then passes the request on, so that the
// confirmation is sent before an answer that comes without delay. A refused frame ends here and
// never reaches the router's gatherer.
void ModemNetwork::dataToRouter(QByteArrayView body) {
    // Sequence byte, address field (9), the request for the meter.
    if (body.size() < 1 + address_field::kSize) return stateError(kErrStructure);
    const quint8 handle = quint8(body[0]);
    const QByteArray field = body.sliced(1, address_field::kSize).toByteArray();
    const QByteArray request = body.sliced(1 + address_field::kSize).toByteArray();
    const auto confirmData = [&](quint8 result) {
        send(0xC1, char(handle) + field + char(result));
    };
    const int r = routerByAddressField(field);
    if (r < 0 || !inTable(r)) return confirmData(kDataNotInTable);
    // Comes after the table check, so frames for routers outside the table are not put to the
    // refusal counter.
    if (naks_[r].refuseNext(faultsOf(r))) return confirmData(kSyncFail);
    confirmData(kSyncOk);
    MeterLine& line = lines_[size_t(r)];
    line.handle = handle;
    line.field = field;
    // One frame may complete no request, one or several; the silence timer runs only while the
    // gatherer still holds an unfinished one.
    for (const QByteArray& rtu : line.gatherer.add(request))
        toMeter(r, handle, field, rtu);
    if (line.gatherer.pending())
        line.silence->start();
    else
        line.silence->stop();
}

void ModemNetwork::toMeter(int r, quint8 handle, const QByteArray& field, const QByteArray& rtu) {
    // A forwarded request leaves at once and its reply gets no added meter time; only the way back
    // is delayed, in meterReplied.
    if (forwarder_) {
        forwarder_->request(rtu, this, [this, r, handle, field](const QByteArray& reply) {
            meterReplied(r, handle, field, reply, 0);
        });
        return;
    }
    // Captures copies, because a delayed call runs after the caller's arguments are gone.
    const auto ask = [this, r, handle, field, rtu] {
        if (const auto reply = meters_[size_t(r)].handle(rtu))
            meterReplied(r, handle, field, *reply, sc_.timing.meterMs);
    };
    // Over the coordinator's radio, then hop by hop to the router.
    const int out = radioDelay(0) + hopDelay(r);
    if (out <= 0) return ask();
    later(out, ask);
}

void ModemNetwork::meterReplied(int r, quint8 handle, const QByteArray& field,
                                const QByteArray& data, int delayMs) {
    const NodeFaults& faults = faultsOf(r);
    const auto share = [this](int percent) {
        // The draw is 0 to 99, so 30 hits on 0 to 29 and 100 always hits. A share of 0 draws
        // nothing and leaves the random sequence as it was.
        return percent > 0 && int(random_.bounded(100)) < percent;
    };
    if (share(faults.dropPercent)) return;
    if (share(faults.latePercent)) delayMs += faults.lateShareMs;
    later(delayMs + hopDelay(r),
          [this, r, handle, field, data] { routerData(r, handle, field, data); });
}

void ModemNetwork::routerData(int router, quint8 handle, const QByteArray& field,
                              const QByteArray& data) {
    int size = std::clamp(set_.fragmentSize, 1, kMaxData);
    // Fragments grow when the set size would need more than 15. For 200 bytes at size 10, 20 would
    // be needed, so the size becomes 214 / 15 = 14 and 15 fragments suffice. Data beyond 15 full
    // fragments is cut off.
    if ((data.size() + size - 1) / size > kMaxFragments)
        size = std::min<int>(kMaxData, int(data.size() + kMaxFragments - 1) / kMaxFragments);
    const QByteArray sent = data.left(qsizetype(size) * kMaxFragments);
    // An empty reply still goes out as one fragment without data.
    const int count = std::max(1, int(sent.size() + size - 1) / size);
    for (int n = 1; n <= count; ++n) {
        QByteArray body(1, char(handle));
        // The count is in the high four bits and the number, from 1, in the low four: the second
        // of three is 0x32.
        body.append(char(count << 4 | n));
        body.append(field);
        body.append(sent.mid(qsizetype(n - 1) * size, size));
        send(0xC2, body, router, radioDelay(0));
    }
}

} // namespace sim
