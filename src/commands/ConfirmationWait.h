#pragma once

#include "base/TState.h"

#include <QList>
#include <functional>
#include <optional>

class Message;
class Station;

// How a network command's confirmation tells its outcome: the kind, the offset of the result
// byte in its body, the results that mean success, the result that only says the command was
// taken on (a synchronous success before the asynchronous outcome), and the offset of the
// request number the confirmation repeats, when it carries one.
struct ConfirmationRule {
    TState kind;
    int resultOffset;
    QList<int> success;
    int accepted = -1;
    int numberOffset = -1;
};

// Accepted: taken on by the coordinator, but the final report did not come within the wait.
enum class Confirmation { Success, Failure, Accepted, NoAnswer };

// Watches the decoder, from its creation on, for the outcome a rule describes: the rule's
// confirmation with a final result, or a state error answering instead (a failure).
class ConfirmationWatch {
public:
    ConfirmationWatch(Station& station, ConfirmationRule rule);
    ~ConfirmationWatch();
    ConfirmationWatch(const ConfirmationWatch&) = delete;
    ConfirmationWatch& operator=(const ConfirmationWatch&) = delete;

    // Only confirmations repeating this request number count (for rules that carry one).
    void expectNumber(quint8 number) { number_ = number; }
    // Waits for the outcome, at most `cycles` periods of 500 ms; by default the longest answer
    // wait there is (the address-table delete's 40).
    Confirmation wait(int cycles = kCycles);

    static constexpr int kCycles = 40;

private:
    void seen(TState kind, const Message& msg);

    Station& station_;
    ConfirmationRule rule_;
    std::optional<quint8> number_;
    bool accepted_ = false;
    std::function<void(TState, const Message&)> before_;
    std::optional<Confirmation> outcome_;
};
