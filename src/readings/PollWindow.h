#pragma once

#include <limits>

// How many poll requests may be out at once. A reply slower than its meter's quickest spent
// the difference queued at the radio: the window grows while that share of the replies' time
// stays small and shrinks as it grows, between 1 and the setting. While clients are asking, the
// share allowed is smaller still, so their round trips stay close to what they are without
// polling; time-outs change nothing, since a dead meter says nothing about the radio.
class PollWindow {
public:
    explicit PollWindow(int ceiling);
    int size() const { return size_; }
    // A reply that took rttMs from a meter whose quickest recent reply took quickestMs.
    void answered(double rttMs, double quickestMs, bool clientsAsking);
    // Nothing is out: the next window's worth of requests leaves at once and queues at the
    // radio for a while, which says nothing of the window's size, so their replies are left out.
    void idle();

private:
    int ceiling_;
    int size_;
    bool startingUp_ = true; // doubles until the radio first queues
    double queuedShare_ = 0; // summed over the replies of this round
    int replies_ = 0;
    int leftOut_ = 0;
};

// A meter's quickest reply among its last 16 to 32, so a longer route found later shows.
class QuickestReply {
public:
    // Notes a reply's time; returns the quickest before it, or a negative number before any.
    double note(double ms);

private:
    static constexpr double kNone = std::numeric_limits<double>::infinity();
    double current_ = kNone;
    double previous_ = kNone;
    int count_ = 0;
};
