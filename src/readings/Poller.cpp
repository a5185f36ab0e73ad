/*
 * Polls meters through the bridge with a queue of tasks, each reading one group of one meter block
 * by block. The timer's tick ends overdue requests, starts due cycles, queues probes of silent
 * meters and calls dispatch, which moves tasks from waiting_ to sent_ as the limits allow. The
 * bridge answers through deliver or noReply; both take the request out of sent_, update the
 * meter's state, end or continue the task and dispatch again. Tasks refer to meters and schedules
 * by index, so those lists change only in begin and stop.
 */
#include "readings/Poller.h"

#include "base/EventLog.h"
#include "bridge/Bridge.h"
#include "bridge/ModbusFrames.h"
#include "devices/DeviceTable.h"
#include "link/LinkState.h"
#include "link/ModemAddress.h"
#include "readings/RegisterMaps.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

namespace {
constexpr int kTickMs = 250;
constexpr qint64 kOverrunLogEveryMs = 3600 * 1000;
// Due time of a group that has had its only cycle in a single read.
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
// A client that asked within this long is taken to be asking still.
constexpr qint64 kClientQuietMs = 2000;
} // namespace

Poller::Poller(Bridge& bridge, const DeviceTable& table, const LinkState& link, EventLog& log)
    : bridge_(bridge), table_(table), link_(link), log_(log) {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &Poller::tick);
}

Poller::~Poller() = default;

QString Poller::name() const {
    return QStringLiteral("Опрос счетчиков");
}

// once_ has to be set before begin, which runs the first tick and so already starts cycles by it.
void Poller::start(const RegisterMaps& maps, const Options& options) {
    once_ = false;
    begin(maps, options);
}

void Poller::readOnce(const RegisterMaps& maps, const Options& options) {
    once_ = true;
    begin(maps, options);
}

// Builds the meters and schedules anew from the table. Both keep pointers to the register maps, so
// the maps must stay in place until stop or the next begin.
void Poller::begin(const RegisterMaps& maps, const Options& options) {
    stop();
    options_ = options;
    options_.inFlightLimit = std::max(1, options_.inFlightLimit);
    window_ = PollWindow(options_.inFlightLimit);
    clock_.start();
    for (int r = 0; r < table_.rowCount(); ++r) {
        const DeviceRow& row = table_.row(r);
        const RegisterMap* map = maps.forType(row.type);
        // Modbus gives single devices the addresses 1 to 247. The serial number is needed too, as
        // the modem's address field is made from it.
        if (!map || !row.adr || *row.adr < 1 || *row.adr > 247 || row.sn.isEmpty()) continue;
        Meter& meter = meters_.emplace_back();
        meter.sn = row.sn;
        meter.address = quint8(*row.adr);
        meter.field = AddressFieldFromSN(row.sn);
        meter.map = map;
    }
    for (const RegisterMap* map : maps.maps())
        for (const PollGroup& group : map->groups) {
            // A group without registers to read gets no schedule. An interval of 900 s at a time
            // scale of 0.1 becomes 90000 ms.
            std::vector<ReadBlock> blocks = PlanReads(*map, group.name);
            if (!blocks.empty())
                schedules_.push_back(
                    {map, group.name, std::move(blocks), scaled(group.intervalS * 1000LL)});
        }
    active_ = true;
    tick_.start();
    tick();
}

// Ends polling without finished(). The figures are kept, so the counters go on rising over a
// restart, while the groups' last cycle times go with their schedules.
void Poller::stop() {
    active_ = false;
    tick_.stop();
    meters_.clear();
    schedules_.clear();
    waiting_.clear();
    // Replies still on their way find no request and are dropped.
    sent_.clear();
}

QStringList Poller::silentMeters() const {
    QStringList out;
    for (const Meter& m : meters_)
        if (m.pauseMs > 0) out << m.sn;
    return out;
}

std::vector<Poller::Cycle> Poller::cycles() const {
    std::vector<Cycle> out;
    for (const Schedule& s : schedules_)
        out.push_back({s.map->meterType, s.group, s.intervalMs, s.lastMs});
    return out;
}

void Poller::tick() {
    if (!active_) return;
    const qint64 now = clock_.elapsed();
    for (auto it = sent_.begin(); it != sent_.end();) {
        // The bridge forgot the request (its server restarted): it ends here.
        if (it->deadline > now) {
            ++it;
            continue;
        }
        // Moved out before the erase, because the task is still needed to mark the meter and to
        // close its cycle.
        const Sent lost = std::move(*it);
        it = sent_.erase(it);
        Meter& meter = meters_[size_t(lost.task.meter)];
        meter.busy = false;
        meterFailed(meter);
        taskEnded(lost.task);
    }
    startCycles();
    // A single read does not probe: a meter that timed out is given up, so that finished() need
    // not wait for its pauses.
    if (!once_)
        for (int m = 0; m < int(meters_.size()); ++m) {
            Meter& meter = meters_[size_t(m)];
            // probeDue keeps a second probe out of the queue while the first is waiting or out; an
            // answer or a failure clears it.
            if (meter.pauseMs == 0 || meter.probeDue || meter.busy || now < meter.resumeAt)
                continue;
            // One group's read tells whether it answers again.
            const auto first = std::find_if(schedules_.begin(), schedules_.end(),
                                            [&](const Schedule& s) { return s.map == meter.map; });
            if (first == schedules_.end()) continue;
            meter.probeDue = true;
            // Placed in front so that a long cycle's queue does not delay it. Probes are not
            // counted in the schedule's open tasks.
            waiting_.push_front({m, int(first - schedules_.begin()), 0, {}, true});
        }
    dispatch();
}

void Poller::startCycles() {
    const qint64 now = clock_.elapsed();
    for (int s = 0; s < int(schedules_.size()); ++s) {
        Schedule& schedule = schedules_[size_t(s)];
        // A group's cycle does not start while its last one still runs, even when it is due.
        if (schedule.cycleStart >= 0 || now < schedule.dueAt) continue;
        schedule.cycleStart = now;
        // Counting from the due time keeps the rhythm in spite of late ticks. With a 60 s
        // interval, a cycle due at 60 s and started at 60.2 s makes the next due at 120 s. After a
        // long overrun the lower bound `now` drops the missed cycles instead of running them in a
        // row.
        schedule.dueAt = once_ ? kNever : std::max(schedule.dueAt + schedule.intervalMs, now);
        for (int m = 0; m < int(meters_.size()); ++m) {
            const Meter& meter = meters_[size_t(m)];
            if (meter.map != schedule.map || meter.pauseMs > 0) continue;
            waiting_.push_back({m, s, 0, {}, false});
            ++schedule.open;
        }
        // With no meter to ask, no task will end this cycle, so it is closed here; otherwise the
        // group would never start again.
        if (schedule.open == 0) schedule.cycleStart = -1;
    }
}

// A meter has at most one request of the poller out at a time, so its blocks go one after another.
bool Poller::ready(const Task& task) const {
    const Meter& meter = meters_[size_t(task.meter)];
    // A client's request waiting for the modem goes first.
    return !meter.busy && !bridge_.waitingFor(meter.field);
}

void Poller::dispatch() {
    if (!active_ || link_.BootloaderMode || link_.TransparentMode) return;
    if (lineUp_ && !lineUp_()) return;
    // Probes of silent meters may hold only a share of the requests in flight: each waits out
    // the whole reply timeout when the meter is still silent. They load the radio with one frame
    // each, so the window leaves them out.
    const int probeShare = std::max(1, options_.inFlightLimit / 4);
    // Looks at each waiting task at most once: n is the length at the start, and tasks that cannot
    // go now move to the back. Without that bound the loop would turn forever when all meters are
    // busy.
    for (size_t n = waiting_.size(); n > 0 && int(sent_.size()) < options_.inFlightLimit; --n) {
        const int probes = probesOut();
        const bool windowFull = int(sent_.size()) - probes >= window_.size();
        // Neither an ordinary task nor a probe could leave, so the rest of the queue need not be
        // turned over.
        if (windowFull && probes >= probeShare) break;
        Task task = std::move(waiting_.front());
        waiting_.pop_front();
        const Meter& meter = meters_[size_t(task.meter)];
        // Ending the task here lets the cycle finish without waiting for the silent meter.
        if (meter.pauseMs > 0 && !task.probe) {
            taskEnded(task); // it stopped answering meanwhile: its probe comes later
            continue;
        }
        // The two kinds have separate limits: with inFlightLimit 16 at most 4 probes are out, and
        // a full window does not hold them back.
        if (ready(task) && !(task.probe ? probes >= probeShare : windowFull))
            send(std::move(task));
        else
            waiting_.push_back(std::move(task));
    }
}

void Poller::send(Task task) {
    Meter& meter = meters_[size_t(task.meter)];
    const ReadBlock& block = schedules_[size_t(task.schedule)].blocks[task.block];
    // Only the first block fills in the heading; for later blocks the reading already holds values
    // that must be kept.
    if (task.reading.sn.isEmpty())
        task.reading = {meter.sn, meter.address, schedules_[size_t(task.schedule)].group, 0, {}};
    meter.busy = true;
    ++figures_.requests;
    // A last resort, well beyond the bridge's own timeout: with 2000 ms there, the request is
    // given up after 7000 ms.
    const qint64 deadline = clock_.elapsed() + 3 * bridge_.replyTimeoutMs() + 1000;
    const quint64 number =
        bridge_.ask(*this, meter.field, ReadRequest(meter.address, block), sequence_);
    // Must come before the insert, while an empty sent_ still tells that nothing was out.
    if (sent_.isEmpty()) window_.idle();
    sent_.insert(number, {std::move(task), deadline, nowMs()});
}

int Poller::probesOut() const {
    return int(std::count_if(sent_.cbegin(), sent_.cend(),
                             [](const Sent& sent) { return sent.task.probe; }));
}

// Each request is settled once: whoever takes it removes it and frees the meter, and a later reply
// with the same number finds nothing.
std::optional<Poller::Sent> Poller::take(quint64 request) {
    const auto found = sent_.find(request);
    if (found == sent_.end()) return std::nullopt;
    Sent sent = std::move(*found);
    sent_.erase(found);
    meters_[size_t(sent.task.meter)].busy = false;
    return sent;
}

void Poller::deliver(const MsgData& reply, const QString&) {
    std::optional<Sent> sent = take(reply.Request);
    if (!sent) return;
    Task& task = sent->task;
    Meter& meter = meters_[size_t(task.meter)];
    const double rttMs = nowMs() - sent->sentAtMs;
    // note() is given this reply too, but returns -1 for the meter's first one, which the window
    // then ignores.
    window_.answered(rttMs, meter.quickest.note(rttMs), bridge_.clientsAsking(kClientQuietMs));
    const Schedule& schedule = schedules_[size_t(task.schedule)];
    const ReadBlock& block = schedule.blocks[task.block];
    const QString what = QStringLiteral("Опрос: счетчик %1 (адрес %2), регистры %3-%4: ")
                             .arg(meter.sn)
                             .arg(meter.address)
                             .arg(block.start)
                             .arg(block.start + block.count - 1);
    QString why;
    // A good reply is the function code, a byte count and two bytes per register: 22 bytes for 10
    // registers.
    const std::optional<QByteArray> pdu = RtuReplyPdu(reply.Msg, meter.address, &why);
    // The reply matching checked function and length; an exception is what remains.
    if (!pdu || pdu->size() != 2 + 2 * block.count) {
        ++figures_.failures;
        // Modbus marks an exception by the high bit of the function code, with the exception code
        // in the byte after it.
        log_.LogPlain(what + (pdu && pdu->size() >= 2 && (quint8(pdu->at(0)) & 0x80)
                                  ? QStringLiteral("исключение 0x%1")
                                        .arg(quint8(pdu->at(1)), 2, 16, QChar(u'0'))
                                        .toUpper()
                                  : why));
        // Even a refused read shows that the meter is there, so it gets no pause. The task ends
        // without polled(), and values from its earlier blocks are dropped.
        meterAnswered(meter);
        taskEnded(task);
        dispatch();
        return;
    }
    std::vector<quint16> words(size_t(block.count));
    // Registers come high byte first: 0x12, 0x34 gives 0x1234.
    for (int i = 0; i < block.count; ++i)
        words[size_t(i)] = quint16(quint8(pdu->at(2 + 2 * i)) << 8 | quint8(pdu->at(3 + 2 * i)));
    // In a block starting at register 100, register 104 begins at words[4]. A register that does
    // not decode is left out of the reading.
    for (const int r : block.registers) {
        const RegisterDef& reg = schedule.map->registers[size_t(r)];
        if (const std::optional<double> value =
                DecodeRegister(reg, words.data() + (reg.address - block.start)))
            task.reading.values.push_back({reg.name, *value, reg.unit});
    }
    meterAnswered(meter);
    if (++task.block < schedule.blocks.size()) {
        waiting_.push_front(std::move(task)); // the meter's next block before other meters
    } else {
        // The reading goes out only when its last block is in, and before taskEnded, so that
        // finished() follows the last polled().
        task.reading.timeMs = QDateTime::currentMSecsSinceEpoch();
        ++figures_.readings;
        Q_EMIT polled(task.reading);
        taskEnded(task);
    }
    dispatch();
}

void Poller::noReply(const QByteArray&, quint64 request) {
    std::optional<Sent> sent = take(request);
    if (!sent) return;
    ++figures_.failures;
    meterFailed(meters_[size_t(sent->task.meter)]);
    taskEnded(sent->task);
    dispatch();
}

// Doubles the pause up to the longest: by default 30, 60, 120, 240, 480 and then 900 s. Each
// failure is logged, but silenceChanged is sent only for the first, when the meter turns silent.
void Poller::meterFailed(Meter& meter) {
    meter.probeDue = false;
    const bool first = meter.pauseMs == 0;
    meter.pauseMs =
        first ? options_.firstPauseMs : std::min(meter.pauseMs * 2, options_.longestPauseMs);
    meter.resumeAt = clock_.elapsed() + scaled(meter.pauseMs);
    log_.LogPlain(QStringLiteral("Опрос: счетчик %1 (адрес %2) не отвечает, следующая попытка "
                                 "через %3 с")
                      .arg(meter.sn)
                      .arg(meter.address)
                      .arg(meter.pauseMs / 1000));
    if (first) Q_EMIT silenceChanged(meter.sn, meter.address, true);
}

// Called for every reply, so it returns early unless the meter was silent; clearing the pause lets
// the next cycles include it again.
void Poller::meterAnswered(Meter& meter) {
    meter.probeDue = false;
    if (meter.pauseMs == 0) return;
    meter.pauseMs = 0;
    log_.LogPlain(QStringLiteral("Опрос: счетчик %1 (адрес %2) снова отвечает")
                      .arg(meter.sn)
                      .arg(meter.address));
    Q_EMIT silenceChanged(meter.sn, meter.address, false);
}

// Closes one task of its group's cycle; the last one to end gives the cycle's length. Every
// ordinary task must come here exactly once, or `open` would not reach 0 and the group would stop
// being read.
void Poller::taskEnded(const Task& task) {
    if (task.probe) return;
    Schedule& schedule = schedules_[size_t(task.schedule)];
    if (--schedule.open > 0) return;
    const qint64 now = clock_.elapsed();
    const qint64 tookMs = now - schedule.cycleStart;
    schedule.cycleStart = -1;
    schedule.lastMs = tookMs;
    if (!once_ && tookMs > schedule.intervalMs) {
        ++figures_.overruns;
        // Each overrun is counted, but at most one an hour is logged, over all groups together.
        if (overrunLoggedAt_ < 0 || now - overrunLoggedAt_ >= kOverrunLogEveryMs) {
            overrunLoggedAt_ = now;
            log_.LogPlain(QStringLiteral("Опрос: цикл группы \"%1\" (%2) длился %3 с при "
                                         "интервале %4 с, опоздание %5 с")
                              .arg(schedule.group, schedule.map->meterType)
                              .arg(tookMs / 1000.0, 0, 'f', 1)
                              .arg(schedule.intervalMs / 1000.0, 0, 'f', 1)
                              .arg((tookMs - schedule.intervalMs) / 1000.0, 0, 'f', 1));
        }
    }
    // The ended task has already left waiting_ or sent_ by now, so both being empty means that
    // nothing is left to read.
    if (once_ &&
        std::all_of(schedules_.begin(), schedules_.end(),
                    [](const Schedule& s) { return s.cycleStart < 0; }) &&
        waiting_.empty() && sent_.empty())
        Q_EMIT finished();
}
