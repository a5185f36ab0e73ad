/*
 * Takes over sockets for a WebSocket server and sends posted updates to its clients in timed
 * batches. A finished handshake adds a client, post fills the shared batch and starts the timer,
 * and flush sends it. A client's unsent count grows with each send and shrinks as its socket
 * reports bytes written.
 */
#include "web/LiveFeed.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

LiveFeed::LiveFeed(QObject* parent)
    : QObject(parent), server_(QStringLiteral("rf-daemon"), QWebSocketServer::NonSecureMode) {
    server_.setHandshakeTimeout(10000);
    timer_.setSingleShot(true);
    timer_.setInterval(kBatchMs);
    connect(&timer_, &QTimer::timeout, this, &LiveFeed::flush);
    connect(&server_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = server_.nextPendingConnection()) {
            if (int(clients_.size()) >= kMaxClients) {
                socket->close(QWebSocketProtocol::CloseCodeGoingAway);
                socket->deleteLater();
                continue;
            }
            clients_.push_back({socket, 0});
            connect(socket, &QWebSocket::bytesWritten, this, [this, socket](qint64 bytes) {
                // Held at zero, so a report larger than the count cannot widen the client's
                // allowance.
                for (Client& client : clients_)
                    if (client.socket == socket)
                        client.unsent = std::max<qint64>(0, client.unsent - bytes);
            });
            connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
        }
    });
}

LiveFeed::~LiveFeed() {
    for (Client& client : clients_) {
        // Cut first: abort can emit disconnected, and drop would then erase from the vector being
        // walked.
        client.socket->disconnect(this);
        client.socket->abort();
        delete client.socket;
    }
}

void LiveFeed::take(std::unique_ptr<QTcpSocket> socket) {
    server_.handleConnection(socket.release());
}

void LiveFeed::post(QJsonObject update) {
    if (clients_.empty()) return;
    if (batch_.size() >= kMaxBatchItems) {
        ++skipped_;
        return;
    }
    batch_.append(std::move(update));
    if (!timer_.isActive()) timer_.start();
}

void LiveFeed::flush() {
    // With 2005 updates posted, 2000 are sent and this adds a last item with count 5.
    if (skipped_ > 0) batch_.append(QJsonObject{{"kind", "skipped"}, {"count", skipped_}});
    skipped_ = 0;
    const QString text = QString::fromUtf8(QJsonDocument(batch_).toJson(QJsonDocument::Compact));
    batch_ = QJsonArray();
    // Gathered now and dropped after the loop, because drop erases from clients_.
    std::vector<QWebSocket*> behind;
    for (Client& client : clients_) {
        if (client.unsent > kMaxBacklogBytes) {
            behind.push_back(client.socket);
            continue;
        }
        client.unsent += client.socket->sendTextMessage(text);
    }
    for (QWebSocket* socket : behind) {
        ++cutOff_;
        socket->disconnect(this);
        socket->abort();
        drop(socket);
    }
}

void LiveFeed::drop(QWebSocket* socket) {
    std::erase_if(clients_, [socket](const Client& client) { return client.socket == socket; });
    // Deferred, as drop can run inside this socket's own signal.
    socket->deleteLater();
}
