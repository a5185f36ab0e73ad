#pragma once

#include "shell/TState.h"

#include <QList>

class Station;

// How a network command's confirmation tells its outcome: the kind, the offset of the result
// byte in its body, the results that mean success, and the result that only says the command
// was taken on (a synchronous success before the asynchronous outcome).
struct ConfirmationRule {
    TState kind;
    int resultOffset;
    QList<int> success;
    int accepted = -1;
};

enum class Confirmation { Success, Failure, NoAnswer };

// The longest answer wait there is: the address-table delete's 40 periods of 500 ms.
inline constexpr int kConfirmationPeriodMs = 500;
inline constexpr int kConfirmationCycles = 40;

// Waits until the decoder applies the rule's confirmation with its outcome, or a state error
// answers instead (a failure), at most the longest answer wait.
Confirmation WaitForConfirmation(Station& station, const ConfirmationRule& rule);
