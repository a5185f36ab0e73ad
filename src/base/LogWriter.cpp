#include "base/LogWriter.h"

#include <QStringEncoder>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// A batch this large, or a quarter of the limit, goes at once. Waking the thread costs the
// logging side several microseconds (more in a virtual machine): rarely enough, it is nothing.
constexpr qsizetype kEagerBatch = 1024 * 1024;
// While lines come, the thread writes what gathered this often; when none came it looks less
// often. An output that could not take everything is tried again at the busy pace too.
constexpr auto kBusyPace = std::chrono::milliseconds(5);
constexpr auto kIdlePace = std::chrono::milliseconds(100);
// A pipe that polls writable takes this many bytes without blocking.
constexpr qsizetype kPipeChunk = PIPE_BUF;

const QString kMissed = QStringLiteral(" Вывод лога не успевает: пропущено строк - %1");

void appendUtf8(QByteArray& out, QStringView line) {
    const qsizetype old = out.size();
    out.resize(old + line.size() * 3 + 1);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* end = encoder.appendToBuffer(out.data() + old, line);
    *end++ = '\n';
    out.resize(end - out.constData());
}

// One output. queued, pending and missed belong to the lock; writing and offset to the thread.
struct Output {
    explicit Output(int descriptor) : fd(descriptor) {
        struct stat st {};
        // A pipe or socket is written only as far as it takes without blocking, so one slow
        // reader does not hold up the other outputs.
        paced = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    }
    int fd;
    bool paced = false;
    bool released = false; // closed by the writer once written
    QByteArray queued;
    qsizetype pending = 0; // queued and not yet written
    quint64 missed = 0;    // dropped since its last line
    QByteArray writing;
    qsizetype offset = 0;

    void append(QStringView line) {
        const qsizetype before = queued.size();
        appendUtf8(queued, line);
        pending += queued.size() - before;
    }
    // Said where the gap is, so a reader knows lines are missing there.
    void tellMissed() {
        if (missed == 0) return;
        append(kMissed.arg(missed));
        missed = 0;
    }

    // Writes what it can; the bytes written, or -1 when the output is gone.
    qsizetype writeSome() {
        qsizetype written = 0;
        while (offset < writing.size()) {
            qsizetype size = writing.size() - offset;
            if (paced) {
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, 0) <= 0) break;
                if (ready.revents & (POLLERR | POLLNVAL)) return -1;
                size = std::min(size, kPipeChunk);
            }
            const ssize_t n = ::write(fd, writing.constData() + offset, size_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            offset += n;
            written += n;
        }
        if (offset == writing.size()) {
            writing.resize(0); // keeps its capacity for the next batch
            offset = 0;
        }
        return written;
    }
};
} // namespace

struct LogWriter::State {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::vector<std::unique_ptr<Output>> outputs;
    qsizetype batchBytes = 0; // queued since the last hand-over
    qsizetype limit = 0;
    bool woken = false;
    bool stop = false;
    std::atomic<quint64> dropped{0};

    Output& outputFor(int fd) {
        for (auto& output : outputs)
            if (output->fd == fd) return *output;
        outputs.push_back(std::make_unique<Output>(fd));
        return *outputs.back();
    }
    // Closes the released outputs that have nothing left to write.
    void closeReleased() {
        std::erase_if(outputs, [](const std::unique_ptr<Output>& output) {
            if (!output->released || output->pending > 0 || !output->writing.isEmpty())
                return false;
            ::close(output->fd);
            return true;
        });
    }
    bool empty(int fd = -1) const {
        for (const auto& output : outputs)
            if (output->pending > 0 && (fd < 0 || output->fd == fd)) return false;
        return true;
    }

    void run() {
        std::vector<Output*> now;
        std::vector<qsizetype> written;
        bool busy = false;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait_for(lock, busy ? kBusyPace : kIdlePace, [this] { return woken || stop; });
            woken = false;
            batchBytes = 0;
            if (empty()) {
                closeReleased();
                idle.notify_all();
                if (stop) return;
                busy = false;
                continue;
            }
            busy = true;
            now.clear();
            for (auto& output : outputs) {
                Output& o = *output;
                now.push_back(&o);
                if (o.writing.isEmpty())
                    std::swap(o.queued, o.writing);
                else
                    o.writing.append(o.queued);
                o.queued.resize(0);
            }
            lock.unlock();
            written.assign(now.size(), 0);
            for (size_t i = 0; i < now.size(); ++i) {
                const qsizetype from = now[i]->offset;
                written[i] = now[i]->writeSome();
                if (written[i] < 0) { // nobody reads any more: its lines have nowhere to go
                    written[i] = now[i]->writing.size() - from;
                    now[i]->writing.resize(0);
                    now[i]->offset = 0;
                }
            }
            lock.lock();
            for (size_t i = 0; i < now.size(); ++i)
                now[i]->pending -= written[i];
            // A flush may wait for one output only: each waiter checks its own.
            idle.notify_all();
        }
    }
};

LogWriter::LogWriter(qsizetype limitBytes) : state_(std::make_shared<State>()) {
    state_->limit = limitBytes;
    thread_ = std::thread([state = state_] { state->run(); });
}

LogWriter::~LogWriter() {
    const bool done = flush();
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->work.notify_one();
    // A thread stuck on a reader that never reads is left to the process's end; it holds its
    // own share of the state.
    if (done)
        thread_.join();
    else
        thread_.detach();
}

bool LogWriter::add(int fd, QStringView line) {
    State& s = *state_;
    bool eager = false;
    {
        std::lock_guard lock(s.mutex);
        Output& output = s.outputFor(fd);
        // A line longer than the limit still goes when nothing else waits.
        if (output.pending > 0 && output.pending + line.size() * 3 + 1 > s.limit) {
            ++output.missed;
            s.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        const qsizetype before = output.pending;
        output.tellMissed();
        output.append(line);
        s.batchBytes += output.pending - before;
        eager = s.batchBytes >= std::min(kEagerBatch, s.limit / 4) && !s.woken;
        if (eager) s.woken = true;
    }
    if (eager) s.work.notify_one();
    return true;
}

bool LogWriter::flush(int timeoutMs, int fd) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    // Lines dropped since an output's last line are told now, whatever the limit: the process
    // may end before another line comes.
    for (auto& output : s.outputs)
        if (fd < 0 || output->fd == fd) output->tellMissed();
    s.woken = true;
    s.work.notify_one();
    return s.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&s, fd] { return s.empty(fd); });
}

void LogWriter::release(int fd) {
    std::lock_guard lock(state_->mutex);
    state_->outputFor(fd).released = true;
    state_->closeReleased();
}

void LogWriter::setLimit(qsizetype limitBytes) {
    std::lock_guard lock(state_->mutex);
    state_->limit = limitBytes;
}

quint64 LogWriter::dropped() const {
    return state_->dropped.load(std::memory_order_relaxed);
}
