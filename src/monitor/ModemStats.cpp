/*
 * Keeps a record of counters and recent outcomes for each modem, found by its address field. Every
 * event goes through figures(), which finds or creates the record; heard() and failed() hold what
 * two kinds of event share. Percentiles and the health state are not stored but worked out from
 * the recent windows when asked for.
 */
#include "monitor/ModemStats.h"

#include "link/ModemAddress.h"

#include <algorithm>
#include <ctime>

namespace {
// The wall clock to the kernel's tick: the figures only show when a modem was last heard, and
// this clock costs a fraction of the precise one on every request.
qint64 CoarseNowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

QString ModemStateText(ModemState state) {
    static const QString texts[] = {QStringLiteral("норма"), QStringLiteral("нестабилен"),
                                    QStringLiteral("не отвечает")};
    return texts[int(state)];
}

int ModemFigures::percentileMs(int percent) const {
    const int n = replyMs.count();
    if (n == 0) return -1;
    std::array<qint32, kRecentRequests> sorted;
    for (int i = 0; i < n; ++i)
        sorted[size_t(i)] = replyMs.at(i);
    // Nearest rank.
    const int rank = std::max(1, (percent * n + 99) / 100) - 1;
    std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.begin() + n);
    return sorted[size_t(rank)];
}

int ModemFigures::recentTimeouts() const {
    int failed = 0;
    for (int i = 0; i < timedOut.count(); ++i)
        failed += timedOut.at(i) ? 1 : 0;
    return failed;
}

int ModemFigures::recentTimeoutPercent() const {
    const int n = timedOut.count();
    return n == 0 ? 0 : recentTimeouts() * 100 / n;
}

ModemState ModemFigures::state(const HealthSettings& settings) const {
    if (timeoutRun >= settings.silentRequests) return ModemState::Silent;
    // Multiplied out to avoid rounding: 2 failures of 19 exceed a 10 percent limit (200 > 190),
    // though recentTimeoutPercent() says 10. An empty window compares 0 with 0 and stays normal.
    if (recentTimeouts() * 100 > settings.unstablePercent * timedOut.count())
        return ModemState::Unstable;
    return ModemState::Normal;
}

ModemFigures* ModemStats::figures(const QByteArray& field) {
    ++generation_;
    // The index holds positions, since growth of the vector moves the records. For the same reason
    // a returned pointer holds only until the next modem is added.
    if (const auto found = index_.find(field); found != index_.end())
        return &modems_[size_t(found->second)];
    if (int(modems_.size()) >= kMaxModems) return nullptr;
    index_.emplace(field, int(modems_.size()));
    ModemFigures& added = modems_.emplace_back();
    added.field = field;
    added.sn = AddressFieldText(field);
    return &added;
}

void ModemStats::requested(const QByteArray& field, qint64 bytes) {
    ModemFigures* m = figures(field);
    if (!m) return;
    ++m->requests;
    m->bytesOut += quint64(bytes);
    m->lastRequestAt = CoarseNowMs();
}

void ModemStats::answered(const QByteArray& field, qint64 bytes, qint64 replyMs) {
    ModemFigures* m = figures(field);
    if (!m) return;
    ++m->replies;
    m->bytesIn += quint64(bytes);
    m->lastReplyAt = CoarseNowMs();
    m->replyMs.add(qint32(std::clamp<qint64>(replyMs, 0, INT32_MAX)));
    m->timedOut.add(false);
    m->timeoutRun = 0;
    m->replyMsSum += quint64(std::max<qint64>(replyMs, 0));
    // Bounds are inclusive: 25 ms falls in bucket 0, 26 ms in bucket 1, and anything over 60000 ms
    // in the last.
    size_t bucket = 0;
    while (bucket < kReplyBucketsMs.size() && replyMs > kReplyBucketsMs[bucket])
        ++bucket;
    ++m->buckets[bucket];
}

void ModemStats::late(const QByteArray& field, qint64 bytes) {
    if (ModemFigures* m = heard(field, bytes)) ++m->lateReplies;
}

void ModemStats::unmatched(const QByteArray& field, qint64 bytes) {
    if (ModemFigures* m = heard(field, bytes)) ++m->strayReplies;
}

// Leaves the run of failures and the recent outcomes alone, so a late or stray reply does not
// bring a silent modem back to normal.
ModemFigures* ModemStats::heard(const QByteArray& field, qint64 bytes) {
    ModemFigures* m = figures(field);
    if (!m) return nullptr;
    m->bytesIn += quint64(bytes);
    m->lastReplyAt = CoarseNowMs();
    return m;
}

void ModemStats::timedOut(const QByteArray& field) {
    if (ModemFigures* m = failed(field)) ++m->timeouts;
}

void ModemStats::undelivered(const QByteArray& field) {
    if (ModemFigures* m = failed(field)) ++m->undelivered;
}

ModemFigures* ModemStats::failed(const QByteArray& field) {
    ModemFigures* m = figures(field);
    if (!m) return nullptr;
    m->timedOut.add(true);
    ++m->timeoutRun;
    return m;
}

void ModemStats::setSurvey(const QString& sn, int linkQuality, int hops) {
    ModemFigures* m = figures(AddressFieldFromSN(sn));
    if (!m) return;
    m->linkQuality = linkQuality;
    m->hops = hops;
}

void ModemStats::reset() {
    ++generation_;
    // Records are replaced in place, which keeps the positions in the index valid. Survey figures
    // stay, as they do not come from the requests being counted.
    for (ModemFigures& m : modems_) {
        ModemFigures zero;
        zero.field = m.field;
        zero.sn = m.sn;
        zero.linkQuality = m.linkQuality;
        zero.hops = m.hops;
        m = std::move(zero);
    }
}
