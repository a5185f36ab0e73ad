/*
 * Keeps one outgoing socket connected: open only starts an attempt and returns true, and the
 * outcome arrives later as linkUp or as another try by the retry timer. Bytes written while the
 * link is down are dropped.
 */
#include "TcpTransport.h"

namespace sim {

TcpTransport::TcpTransport(QString host, quint16 port, int reconnectMs, QObject* parent)
    : Transport(parent), host_(std::move(host)), port_(port) {
    retry_.setSingleShot(true);
    retry_.setInterval(reconnectMs);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            socket_.connectToHost(host_, port_);
    });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Q_EMIT linkUp();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        Q_EMIT linkDown();
        retry_.start();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        // A refused or timed-out attempt does not raise disconnected, so the retry has to start
        // here. If disconnected has started the timer too, the second start only restarts the
        // single shot, and one attempt follows.
        if (socket_.state() == QAbstractSocket::UnconnectedState) retry_.start();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { Q_EMIT received(socket_.readAll()); });
}

bool TcpTransport::open(QString*) {
    socket_.connectToHost(host_, port_);
    return true;
}

void TcpTransport::write(const QByteArray& bytes) {
    if (isConnected()) {
        socket_.write(bytes);
        socket_.flush();
    }
}

} // namespace sim
