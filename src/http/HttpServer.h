#pragma once

#include "http/HttpRequest.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers = {}; // more fields, as sent
};

// A small HTTP/1.1 server. Routes answer GET and HEAD; a fallback, when set, takes every other
// request. It refuses an address at the connection's accept, reads a body only up to
// setMaxBodyBytes (a larger one gets 413 and the connection closes before it is read), holds at
// most kMaxHeadBytes of a head, stops reading a connection whose answers are not being read,
// bounds its connections and closes one that stays idle or sends its head too slowly. With a
// certificate and key it speaks HTTPS only.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Nothing: the answer comes later, through answer().
    using Fallback = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    // A WebSocket handshake: the handler takes the socket (its handshake still unread) by moving
    // it out, or leaves it and returns the refusal.
    using Upgrade = std::function<HttpResponse(const HttpRequest&, std::unique_ptr<QTcpSocket>&)>;
    using Admits = std::function<bool(const QHostAddress&)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void route(const QByteArray& path, Handler handler) {
        routes_.insert(path, std::move(handler));
    }
    void setFallback(Fallback fallback) { fallback_ = std::move(fallback); }
    void setUpgrade(Upgrade upgrade) { upgrade_ = std::move(upgrade); }
    void setMaxBodyBytes(int bytes) { maxBodyBytes_ = bytes; }
    // A larger limit for some requests, told from the head (an upload by a logged-in user).
    void setBodyLimit(std::function<int(const HttpRequest&)> limit) {
        bodyLimit_ = std::move(limit);
    }
    void setAdmits(Admits admits) { admits_ = std::move(admits); }
    // At the limit, a new client takes the place of the connection quiet longest (for at least
    // kQuietToGiveWayMs); when none has been, it gets 503.
    void setMaxConnections(int n) { maxConnections_ = n; }
    // A connection with no complete request for this long closes (0: never).
    void setIdleTimeout(int ms) { idleMs_ = ms; }
    // HTTPS with this PEM certificate (chain) and key, from the next listen(); false, with the
    // reason in the user's language, when they cannot be read or do not match.
    bool setTls(const QString& certificateFile, const QString& keyFile, QString* error);
    bool tls() const { return tls_; }
    // False, with error() set, when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_ ? server_->serverPort() : 0; }
    const QString& error() const { return error_; }
    quint64 refused() const { return refused_; }
    quint64 served() const { return served_; }
    int connections() const { return int(open_.size()); }

    // The answer to a request the fallback left waiting; nothing when its connection is gone.
    void answer(quint64 connection, const HttpResponse& response);

Q_SIGNALS:
    // A line for the log (the listener paused for want of descriptors).
    void note(const QString& line);

private:
    struct Connection;
    void accept();
    void serve(Connection& connection);
    void respond(Connection& connection, const HttpResponse& response, bool head, bool keep);
    void upgrade(Connection& connection, const HttpRequest& request);
    void close(Connection& connection);
    void makeRoom();
    Connection* find(quint64 id) const;
    void release(Connection& connection);

    std::unique_ptr<QTcpServer> server_;
    QHash<QByteArray, Handler> routes_;
    Fallback fallback_;
    Upgrade upgrade_;
    Admits admits_;
    std::function<int(const HttpRequest&)> bodyLimit_;
    int maxBodyBytes_ = 0;
    int maxConnections_ = 64;
    int idleMs_ = 30000;
    bool tls_ = false;
    QByteArray certificate_;
    QByteArray key_;
    QString error_;
    quint64 refused_ = 0;
    quint64 served_ = 0;
    std::vector<std::unique_ptr<Connection>> open_;
    quint64 lastId_ = 0;
};
