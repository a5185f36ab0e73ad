/*
 * Listens on loopback and hands what the current client sends to received, raising linkUp for each
 * accepted connection. A client that takes over raises linkUp with no linkDown before it; linkDown
 * comes only when the current client itself goes.
 */
#include "TcpServerTransport.h"

namespace sim {

TcpServerTransport::TcpServerTransport(quint16 port, QObject* parent)
    : Transport(parent), wanted_(port) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpServerTransport::accept);
}

bool TcpServerTransport::open(QString* error) {
    if (server_.listen(QHostAddress::LocalHost, wanted_)) return true;
    if (error)
        *error = QStringLiteral("cannot listen on port %1: ").arg(wanted_) + server_.errorString();
    return false;
}

void TcpServerTransport::accept() {
    while (QTcpSocket* next = server_.nextPendingConnection()) {
        if (client_) {
            // Cut the old socket's signals before abort, which would otherwise raise disconnected
            // and report linkDown in the middle of the takeover. That handler also deleted the
            // socket, so deletion is scheduled by hand here.
            client_->disconnect(this);
            client_->abort();
            client_->deleteLater();
        }
        client_ = next;
        next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(next, &QTcpSocket::readyRead, this,
                [this, next] { Q_EMIT received(next->readAll()); });
        connect(next, &QTcpSocket::disconnected, this, [this, next] {
            next->deleteLater();
            if (client_ == next) Q_EMIT linkDown();
        });
        Q_EMIT linkUp();
    }
}

void TcpServerTransport::write(const QByteArray& bytes) {
    // Bytes written while nobody is connected are dropped, not queued for the next client.
    if (!client_ || client_->state() != QAbstractSocket::ConnectedState) return;
    client_->write(bytes);
    client_->flush();
}

} // namespace sim
