/*
 * Requests wait in a queue and go out one by one over a TCP connection that is opened on demand
 * and reused. The front entry stays queued while its reply is awaited; finish removes it, on a
 * complete reply or on the timeout, and starts the next. A failed connection has no handler of its
 * own, so such a request ends by the timeout.
 */
#include "MeterForwarder.h"

#include "ModbusSlave.h"

namespace sim {

MeterForwarder::MeterForwarder(QString host, quint16 port, int timeoutMs, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port) {
    timeout_.setSingleShot(true);
    timeout_.setInterval(timeoutMs);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        socket_.abort(); // a late reply must not be taken for the next request's
        finish({});
    });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // Sends the request that startNext could not write while the socket was still connecting.
        if (busy_ && !queue_.empty()) socket_.write(queue_.front().rtu);
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        reply_.append(socket_.readAll());
        if (!busy_) return reply_.clear();
        const int expected = expectedReplyLength(reply_);
        if (expected > 0 && reply_.size() >= expected) finish(reply_.left(expected));
    });
}

int MeterForwarder::expectedReplyLength(QByteArrayView b) {
    if (b.size() < 2) return 0;
    const quint8 function = quint8(b[1]);
    if (function & 0x80) return 5;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        // Two registers give a byte count of 4, so 5 + 4 = 9 bytes in all.
        return b.size() < 3 ? 0 : 5 + quint8(b[2]);
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return 8;
    default:
        // No length rule here: the reply is complete once the bytes so far end in a matching CRC.
        return HasValidModbusCrc(b) ? int(b.size()) : 0;
    }
}

void MeterForwarder::request(const QByteArray& rtu, QObject* context,
                             std::function<void(const QByteArray&)> done) {
    queue_.push_back({rtu, context, std::move(done)});
    if (!busy_) startNext();
}

void MeterForwarder::startNext() {
    if (queue_.empty()) return;
    busy_ = true;
    reply_.clear();
    timeout_.start();
    if (socket_.state() == QAbstractSocket::ConnectedState)
        socket_.write(queue_.front().rtu);
    else if (socket_.state() == QAbstractSocket::UnconnectedState)
        socket_.connectToHost(host_, port_);
}

void MeterForwarder::finish(const QByteArray& reply) {
    timeout_.stop();
    busy_ = false;
    reply_.clear();
    if (queue_.empty()) return;
    Pending done = std::move(queue_.front());
    queue_.pop_front();
    // The QPointer turns null when its object is destroyed, which keeps the callback from running
    // for a dead receiver.
    if (!reply.isEmpty() && done.context) done.done(reply);
    startNext();
}

} // namespace sim
