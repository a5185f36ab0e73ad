/*
 * Adjusts the window in rounds: each counted reply adds the share of its time spent queued, and
 * the average at the end of a round decides one step. QuickestReply gives the time to compare
 * with; a meter's first reply has none and is not counted.
 */
#include "readings/PollWindow.h"

#include <algorithm>

namespace {
constexpr int kStartSize = 4;
// The share of a reply's time it may spend queued, on average over a round of replies.
constexpr double kQueuedShare = 0.2;
constexpr double kQueuedShareWithClients = 0.04;
constexpr int kRoundLength = 16;
} // namespace

PollWindow::PollWindow(int ceiling)
    : ceiling_(std::max(1, ceiling)), size_(std::min(kStartSize, ceiling_)) {}

void PollWindow::answered(double rttMs, double quickestMs, bool clientsAsking) {
    if (leftOut_ > 0) {
        --leftOut_;
        return;
    }
    if (rttMs <= 0 || quickestMs < 0) return;
    // A reply of 500 ms from a meter whose quickest took 400 ms counts as 0.2.
    queuedShare_ += std::clamp((rttMs - quickestMs) / rttMs, 0.0, 1.0);
    if (++replies_ < std::max(size_, kRoundLength)) return;
    const double share = queuedShare_ / replies_;
    queuedShare_ = 0;
    replies_ = 0;
    const double allowed = clientsAsking ? kQueuedShareWithClients : kQueuedShare;
    // With 0.2 allowed, a share of 0.3 takes a window of 8 to 7 and 0.5 takes it to 6; below 0.1
    // it grows, and between 0.1 and 0.2 it stays.
    if (share > allowed) {
        startingUp_ = false;
        size_ = std::max(1, share > 2 * allowed ? size_ * 3 / 4 : size_ - 1);
    } else if (share < allowed / 2) {
        size_ = std::min(ceiling_, startingUp_ ? size_ * 2 : size_ + 1);
    }
}

void PollWindow::idle() {
    queuedShare_ = 0;
    replies_ = 0;
    leftOut_ = size_;
}

double QuickestReply::note(double ms) {
    const double quickest = std::min(current_, previous_);
    current_ = std::min(current_, ms);
    // Every 16 replies the current minimum replaces the previous one, so an old record is
    // forgotten after at most 32.
    if (++count_ == 16) {
        previous_ = current_;
        current_ = kNone;
        count_ = 0;
    }
    return quickest == kNone ? -1 : std::min(quickest, ms);
}
