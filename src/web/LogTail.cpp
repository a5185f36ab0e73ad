#include "web/LogTail.h"

#include <algorithm>

qint64 LogTail::add(const QString& line) {
    lines_.push_back(line);
    if (int(lines_.size()) > keep_) lines_.pop_front();
    return next_++;
}

LogTail::Slice LogTail::since(qint64 after, int max) const {
    Slice slice;
    // A reader that fell behind the kept lines starts at the oldest; one ahead gets none.
    slice.firstNumber = std::max(after + 1, first());
    const qint64 end = std::min(next_, slice.firstNumber + std::max(max, 0));
    for (qint64 n = slice.firstNumber; n < end; ++n)
        slice.lines.push_back(lines_[size_t(n - first())]);
    return slice;
}
