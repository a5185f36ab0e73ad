#include "LinePacer.h"

#include <algorithm>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace sim {

namespace {
constexpr qint64 kNsPerSecond = 1'000'000'000LL;
constexpr qint64 kSpinNs = 1'000'000;
} // namespace

LinePacer::LinePacer(int baud, int gapMs, QObject* parent)
    : QObject(parent), baud_(std::max(baud, 0)), gapNs_(std::max(gapMs, 0) * 1'000'000LL) {
    clock_.start();
    if (baud_ == 0 && gapNs_ == 0) return;
    // The kernel may otherwise round each wake-up late by its default 50 us slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        quint64 expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
        armed_ = false;
        release();
    });
}

LinePacer::~LinePacer() {
    notifier_.reset();
    if (timerFd_ >= 0) ::close(timerFd_);
}

void LinePacer::push(const QByteArray& bytes) {
    if (timerFd_ < 0) return Q_EMIT ready(bytes);
    const qint64 now = clock_.nsecsElapsed();
    const qint64 lineTime = baud_ ? qint64(bytes.size()) * 10 * kNsPerSecond / baud_ : 0;
    lineFreeNs_ = std::max(now, lineFreeNs_ + gapNs_) + lineTime;
    queue_.emplace_back(lineFreeNs_, bytes);
    if (!armed_) release();
}

void LinePacer::release() {
    for (;;) {
        const qint64 now = clock_.nsecsElapsed();
        while (!queue_.empty() && queue_.front().first <= now)
            releaseFront();
        if (queue_.empty()) return;
        const qint64 wait = queue_.front().first - clock_.nsecsElapsed();
        if (wait > kSpinNs) return arm(wait - kSpinNs);
        // A timer wakes tens of microseconds late, several times per exchange: the last
        // stretch is waited out on the clock, so the line is charged its own time only.
        while (clock_.nsecsElapsed() < queue_.front().first) {
        }
    }
}

void LinePacer::releaseFront() {
    const QByteArray bytes = std::move(queue_.front().second);
    queue_.pop_front();
    Q_EMIT ready(bytes);
}

void LinePacer::arm(qint64 ns) {
    itimerspec wake{};
    ns = std::max<qint64>(ns, 1);
    wake.it_value.tv_sec = time_t(ns / kNsPerSecond);
    wake.it_value.tv_nsec = long(ns % kNsPerSecond);
    armed_ = ::timerfd_settime(timerFd_, 0, &wake, nullptr) == 0;
    // Without a timer the line cannot hold chunks back: they leave now, still in order.
    while (!armed_ && !queue_.empty())
        releaseFront();
}

} // namespace sim
