/*
 * Builds outgoing telnet sequences and separates incoming bytes into line data and commands. An
 * IAC inside a payload is doubled on the way out, and Reader turns the pair back into one. Reader
 * keeps its state between calls, so a command may be split across reads at any byte; finished ones
 * come out as events in arrival order.
 */
#include "link/Telnet.h"

namespace telnet {

QByteArray Escaped(QByteArrayView data) {
    QByteArray out;
    // Leaves room for one IAC in 16 bytes, 171 for 160; more of them just make the array grow.
    out.reserve(data.size() + data.size() / 16 + 1);
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == kIAC) out.append(c);
    }
    return out;
}

QByteArray Negotiation(quint8 command, quint8 option) {
    const char bytes[] = {char(kIAC), char(command), char(option)};
    return QByteArray(bytes, 3);
}

QByteArray Subnegotiation(quint8 option, QByteArrayView value) {
    QByteArray out = Negotiation(kSB, option);
    // Only the value is escaped: the IAC that introduces or closes the sequence must stay single
    // to be read as a command.
    out.append(Escaped(value));
    out.append(char(kIAC));
    out.append(char(kSE));
    return out;
}

void Reader::feed(QByteArrayView bytes, QByteArray& data, std::vector<Event>& events) {
    for (const char c : bytes) {
        const auto b = quint8(c);
        switch (state_) {
        case State::Data:
            if (b == kIAC)
                state_ = State::Command;
            else
                data.append(c);
            break;
        case State::Command:
            state_ = State::Data;
            if (b == kIAC) {
                data.append(c);
            } else if (b >= kWILL && b <= kDONT) {
                // WILL, WONT, DO and DONT have consecutive codes, so one range test covers them;
                // the option byte comes next.
                command_ = b;
                state_ = State::Option;
            } else if (b == kSB) {
                sub_.clear();
                subTooLong_ = false;
                state_ = State::Sub;
            } // NOP, GA, break and the like mean nothing on this line
            break;
        case State::Option:
            events.push_back({command_, b, {}});
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIAC) {
                state_ = State::SubCommand;
            } else if (sub_.size() < kLongestSub) {
                sub_.append(c);
            } else {
                // An overlong subnegotiation is still read to its end, or its remainder would pass
                // for line data.
                subTooLong_ = true;
            }
            break;
        case State::SubCommand:
            if (b == kIAC) {
                if (sub_.size() < kLongestSub)
                    sub_.append(c);
                else
                    subTooLong_ = true;
                state_ = State::Sub;
            } else if (b == kSE) {
                // An empty or overlong one yields no event, so the caller never acts on a cut
                // value. The first byte is the option, the rest its value.
                if (!sub_.isEmpty() && !subTooLong_)
                    events.push_back({kSB, quint8(sub_.at(0)), sub_.mid(1)});
                state_ = State::Data;
            } else {
                // IAC and not SE inside a subnegotiation: the sender broke it off; the command
                // counts as one of its own.
                state_ = State::Command;
                // The nested call goes one level deep, since the Command state never calls feed().
                // A WILL here drops the unfinished subnegotiation and waits for its option byte.
                feed(QByteArrayView(&c, 1), data, events);
            }
            break;
        }
    }
}

} // namespace telnet
