#include "commands/ConfirmationWait.h"

#include "inbound/inmessages.h"
#include "shell/Station.h"

#include <optional>

Confirmation WaitForConfirmation(Station& station, const ConfirmationRule& rule) {
    std::optional<Confirmation> outcome;
    auto& applied = station.decoder().context().applied;
    const auto before = applied;
    applied = [&outcome, &rule, before](TState kind, const Message& msg) {
        if (before) before(kind, msg);
        if (outcome) return;
        if (kind == TState::cSTATE_ERROR) {
            outcome = Confirmation::Failure;
        } else if (kind == rule.kind) {
            const int result = msg.at(rule.resultOffset);
            if (result != rule.accepted)
                outcome = rule.success.contains(result) ? Confirmation::Success
                                                        : Confirmation::Failure;
        }
    };
    station.waitUntil([&outcome] { return outcome.has_value(); }, kConfirmationPeriodMs,
                      kConfirmationCycles);
    applied = before;
    return outcome.value_or(Confirmation::NoAnswer);
}
