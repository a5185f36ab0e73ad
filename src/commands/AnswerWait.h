#pragma once

#include "base/GlobalUnit.h"

#include <QString>

class Station;

// Periods of the answer waits: the local settings and the commands of the network, and the
// parameter list and the process grid.
namespace wait_period {
inline constexpr int kSettingsMs = 500;
inline constexpr int kParametersMs = 250;
} // namespace wait_period

// The plain lines of a wait that ran out; which one an operation writes is part of it.
inline constexpr char kTimeoutText[] = "истек таймаут";
inline constexpr char kTimeoutTextBlank[] = "истек таймаут ";

// Waits for the decoder to set `flag`, at most `cycles` periods (cur_timeout when cycles is
// negative), keeping the window, the link and the servers running. A rejection by the
// coordinator ends the wait too and is cleared. Without the answer the time-out text is logged
// as a plain line. Returns whether the flag is set.
bool WaitForAnswer(Station& station, bool StationFields::*flag, int periodMs,
                   const QString& timeoutText, int cycles = -1);

// The busy guard zzz: taken when free, released when the guard goes out of scope. An
// operation that finds it taken returns at once without a word.
class BusyGuard {
public:
    explicit BusyGuard(StationFields& fields) : fields_(fields), taken_(!fields.zzz) {
        if (taken_) fields_.zzz = true;
    }
    ~BusyGuard() {
        if (taken_) fields_.zzz = false;
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    explicit operator bool() const { return taken_; }

private:
    StationFields& fields_;
    bool taken_;
};
