#pragma once

#include "shell/TState.h"

#include <QList>
#include <functional>
#include <optional>

class Message;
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

// Watches the decoder, from its creation on, for the outcome a rule describes: the rule's
// confirmation with a final result, or a state error answering instead (a failure).
class ConfirmationWatch {
public:
    ConfirmationWatch(Station& station, ConfirmationRule rule);
    ~ConfirmationWatch();
    ConfirmationWatch(const ConfirmationWatch&) = delete;
    ConfirmationWatch& operator=(const ConfirmationWatch&) = delete;

    // Waits for the outcome, at most the longest answer wait there is (the address-table
    // delete's 40 periods of 500 ms).
    Confirmation wait();

private:
    void seen(TState kind, const Message& msg);

    Station& station_;
    ConfirmationRule rule_;
    std::function<void(TState, const Message&)> before_;
    std::optional<Confirmation> outcome_;
};
