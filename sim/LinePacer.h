#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>

namespace sim {

// Charges each byte its time on a serial line of `baud` bits per second (10 bits a byte): a
// chunk comes out when the line would have finished carrying it. A gap keeps chunks that many
// milliseconds apart, so a reader gets them in separate reads. Baud and gap 0 pass chunks at
// once. Chunks always leave in the order they came.
class LinePacer : public QObject {
    Q_OBJECT
public:
    explicit LinePacer(int baud, int gapMs = 0, QObject* parent = nullptr);
    void push(const QByteArray& bytes);

Q_SIGNALS:
    void ready(const QByteArray& bytes);

private:
    void release();

    int baud_;
    qint64 gapNs_;
    QElapsedTimer clock_;
    qint64 lineFreeNs_ = -1'000'000'000'000LL;        // long free
    std::deque<std::pair<qint64, QByteArray>> queue_; // (due time in ns, chunk)
    QTimer timer_;
};

} // namespace sim
