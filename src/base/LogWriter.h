#pragma once

#include <QByteArray>
#include <QStringView>
#include <memory>
#include <thread>

// Puts finished log lines on their outputs (standard output, trace files) from a thread of its
// own, so that writing them never delays a frame or a reply. Lines wait in one buffer per output
// and leave in one write per batch, in the order they came: the thread looks every few
// milliseconds (at once for a large batch), so a busy bridge never wakes it once per request.
// What waits is bounded: a line that does not fit is dropped and counted, and the output says
// how many went missing before its next line.
class LogWriter {
public:
    static constexpr qsizetype kDefaultLimit = 8 * 1024 * 1024;

    explicit LogWriter(qsizetype limitBytes = kDefaultLimit);
    // Writes what waits (for at most the flush time-out), then stops the thread.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues the line and a newline for the file descriptor; false when it was dropped.
    bool add(int fd, QStringView line);
    // Waits until everything queued so far is written, or the time-out has passed (a reader that
    // never reads must not keep the process from ending); false then. Lines dropped since an
    // output's last line are told first.
    // With an fd, only that output is waited for.
    bool flush(int timeoutMs = 10000, int fd = -1);
    // The descriptor is the writer's to close: now when nothing for it waits, otherwise once
    // what waits is written. Its number is not reused meanwhile under lines still on their way.
    void release(int fd);
    void setLimit(qsizetype limitBytes);
    // Lines dropped so far, over all outputs.
    quint64 dropped() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
