#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <deque>
#include <memory>

namespace sim {

// Charges each byte its time on a serial line of `baud` bits per second (10 bits a byte): a
// chunk comes out when the line would have finished carrying it. A gap keeps chunks that many
// milliseconds apart, so a reader gets them in separate reads. Baud and gap 0 pass chunks at
// once. Chunks always leave in the order they came.
class LinePacer : public QObject {
    Q_OBJECT
public:
    explicit LinePacer(int baud, int gapMs = 0, QObject* parent = nullptr);
    ~LinePacer() override;
    void push(const QByteArray& bytes);

Q_SIGNALS:
    void ready(const QByteArray& bytes);

private:
    void release();
    void releaseFront();
    void arm(qint64 ns);

    int baud_;
    qint64 gapNs_;
    QElapsedTimer clock_;
    qint64 lineFreeNs_ = -1'000'000'000'000LL;        // long free
    std::deque<std::pair<qint64, QByteArray>> queue_; // (due time in ns, chunk)
    // A byte at 115200 bit/s takes 87 us: a millisecond timer would charge a short reply up
    // to ten times its time, so the line wakes on a nanosecond timer.
    int timerFd_ = -1;
    bool armed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace sim
