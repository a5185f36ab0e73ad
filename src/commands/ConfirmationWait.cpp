/*
 * Follows a command's confirmation by wrapping the decoder's applied callback. The constructor
 * chains to the earlier callback and the destructor puts it back, so nested watches must end in
 * reverse order of creation. Create the watch before sending, since earlier messages are not seen.
 */
#include "commands/ConfirmationWait.h"

#include "inbound/inmessages.h"
#include "shell/Station.h"

namespace {
constexpr int kPeriodMs = 500;
} // namespace

ConfirmationWatch::ConfirmationWatch(Station& station, ConfirmationRule rule)
    : station_(station), rule_(std::move(rule)), before_(station.decoder().context().applied) {
    station_.decoder().context().applied = [this](TState kind, const Message& msg) {
        if (before_) before_(kind, msg);
        seen(kind, msg);
    };
}

ConfirmationWatch::~ConfirmationWatch() {
    station_.decoder().context().applied = before_;
}

void ConfirmationWatch::seen(TState kind, const Message& msg) {
    if (outcome_) return;
    if (kind == TState::cSTATE_ERROR) {
        outcome_ = Confirmation::Failure;
    } else if (kind == rule_.kind) {
        if (rule_.numberOffset >= 0 && number_ && msg.at(rule_.numberOffset) != *number_) return;
        const int result = msg.at(rule_.resultOffset);
        // Acceptance is only remembered, as a final result may follow. With accepted 0 and success
        // {1}, results 0 then 1 give Success, 0 then 2 Failure, and 0 alone Accepted.
        if (result == rule_.accepted)
            accepted_ = true;
        else
            outcome_ =
                rule_.success.contains(result) ? Confirmation::Success : Confirmation::Failure;
    }
}

Confirmation ConfirmationWatch::wait(int cycles) {
    station_.waitUntil([this] { return outcome_.has_value(); }, kPeriodMs, cycles);
    return outcome_.value_or(accepted_ ? Confirmation::Accepted : Confirmation::NoAnswer);
}
