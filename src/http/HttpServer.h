#pragma once

#include "http/HttpRequest.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// A small HTTP/1.1 server for GET and HEAD. It refuses an address at the connection's accept,
// reads no request body (any request with one gets 413 and the connection closes), holds at
// most kMaxHeadBytes of a request, stops reading a connection whose answers are not being read,
// bounds its connections and closes one that stays idle or sends its head too slowly.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using Admits = std::function<bool(const QHostAddress&)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void route(const QByteArray& path, Handler handler) {
        routes_.insert(path, std::move(handler));
    }
    void setAdmits(Admits admits) { admits_ = std::move(admits); }
    // At the limit, a new client takes the place of the connection quiet longest (for at least
    // kQuietToGiveWayMs); when none has been, it gets 503.
    void setMaxConnections(int n) { maxConnections_ = n; }
    // A connection with no complete request for this long closes (0: never).
    void setIdleTimeout(int ms) { idleMs_ = ms; }
    // False, with error() set, when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    const QString& error() const { return error_; }
    quint64 refused() const { return refused_; }
    quint64 served() const { return served_; }
    int connections() const { return int(open_.size()); }

Q_SIGNALS:
    // A line for the log (the listener paused for want of descriptors).
    void note(const QString& line);

private:
    struct Connection;
    void accept();
    void serve(Connection& connection);
    void respond(Connection& connection, const HttpResponse& response, bool head, bool keep);
    void close(Connection& connection);
    void makeRoom();
    Connection* find(quint64 id) const;

    QTcpServer server_;
    QHash<QByteArray, Handler> routes_;
    Admits admits_;
    int maxConnections_ = 64;
    int idleMs_ = 30000;
    QString error_;
    quint64 refused_ = 0;
    quint64 served_ = 0;
    std::vector<std::unique_ptr<Connection>> open_;
    quint64 lastId_ = 0;
};
