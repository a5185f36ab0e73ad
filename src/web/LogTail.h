#pragma once

#include <QString>
#include <deque>

// The last lines of the log, numbered from 1 since the start, for readers that come and go: a
// reader asks for the lines after the last number it has.
class LogTail {
public:
    static constexpr int kDefaultKeep = 5000;
    explicit LogTail(int keep = kDefaultKeep) : keep_(keep) {}

    // The number the line gets.
    qint64 add(const QString& line);
    qint64 last() const { return next_ - 1; }
    // The number of the oldest line kept (last() + 1 when none).
    qint64 first() const { return next_ - qint64(lines_.size()); }
    // Up to `max` lines after `after`, oldest first, with the number of the first of them.
    struct Slice {
        qint64 firstNumber = 0;
        std::vector<QString> lines;
    };
    Slice since(qint64 after, int max) const;

private:
    int keep_;
    qint64 next_ = 1;
    std::deque<QString> lines_;
};
