#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>

namespace sim {

// Charges each byte its time on a serial line of `baud` bits per second (10 bits a byte): a
// chunk comes out when the line would have finished carrying it. Baud 0 passes chunks at once.
class LinePacer : public QObject {
    Q_OBJECT
public:
    explicit LinePacer(int baud, QObject* parent = nullptr);
    void push(const QByteArray& bytes);

Q_SIGNALS:
    void ready(const QByteArray& bytes);

private:
    void release();

    int baud_;
    QElapsedTimer clock_;
    qint64 lineFreeNs_ = 0;
    std::deque<std::pair<qint64, QByteArray>> queue_; // (due time in ns, chunk)
    QTimer timer_;
};

} // namespace sim
