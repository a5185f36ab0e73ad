#include "LinePacer.h"

#include <algorithm>

namespace sim {

LinePacer::LinePacer(int baud, int gapMs, QObject* parent)
    : QObject(parent), baud_(std::max(baud, 0)), gapNs_(std::max(gapMs, 0) * 1'000'000LL) {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LinePacer::release);
}

void LinePacer::push(const QByteArray& bytes) {
    if (baud_ == 0 && gapNs_ == 0) return Q_EMIT ready(bytes);
    const qint64 now = clock_.nsecsElapsed();
    const qint64 lineTime = baud_ ? qint64(bytes.size()) * 10 * 1'000'000'000LL / baud_ : 0;
    lineFreeNs_ = std::max(now, lineFreeNs_ + gapNs_) + lineTime;
    queue_.emplace_back(lineFreeNs_, bytes);
    if (!timer_.isActive()) release();
}

void LinePacer::release() {
    const qint64 now = clock_.nsecsElapsed();
    while (!queue_.empty() && queue_.front().first <= now) {
        const QByteArray bytes = std::move(queue_.front().second);
        queue_.pop_front();
        Q_EMIT ready(bytes);
    }
    if (!queue_.empty())
        timer_.start(int(std::max<qint64>(1, (queue_.front().first - now + 999'999) / 1'000'000)));
}

} // namespace sim
