#include "commands/ConfirmationWait.h"

#include "inbound/inmessages.h"
#include "shell/Station.h"

namespace {
constexpr int kPeriodMs = 500;
constexpr int kCycles = 40;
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
        const int result = msg.at(rule_.resultOffset);
        if (result != rule_.accepted)
            outcome_ =
                rule_.success.contains(result) ? Confirmation::Success : Confirmation::Failure;
    }
}

Confirmation ConfirmationWatch::wait() {
    station_.waitUntil([this] { return outcome_.has_value(); }, kPeriodMs, kCycles);
    return outcome_.value_or(Confirmation::NoAnswer);
}
