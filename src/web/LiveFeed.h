#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;
class QWebSocket;

// Live updates to browsers over WebSockets: updates gather for kBatchMs and go out as one JSON
// array per batch, so a busy bridge costs one message per browser a batch, not one per line. A
// browser that leaves more than kMaxBacklogBytes unread is cut off; nothing here waits for one.
class LiveFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchMs = 100;
    static constexpr qint64 kMaxBacklogBytes = 1 << 20;
    static constexpr int kMaxBatchItems = 2000; // more in one batch: the rest is left out
    static constexpr int kMaxClients = 32;

    explicit LiveFeed(QObject* parent = nullptr);
    ~LiveFeed() override;

    // A WebSocket handshake, its bytes still unread on the socket.
    void take(std::unique_ptr<QTcpSocket> socket);
    bool hasClients() const { return !clients_.empty(); }
    int clients() const { return int(clients_.size()); }
    quint64 cutOff() const { return cutOff_; }
    // An update for every browser, in the next batch; nothing while none listens.
    void post(QJsonObject update);

private:
    struct Client {
        QWebSocket* socket = nullptr;
        qint64 unsent = 0;
    };
    void flush();
    void drop(QWebSocket* socket);

    QWebSocketServer server_;
    std::vector<Client> clients_;
    QJsonArray batch_;
    int skipped_ = 0;
    QTimer timer_;
    quint64 cutOff_ = 0;
};
