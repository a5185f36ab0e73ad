#include "http/HttpServer.h"

#include "base/Listening.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Answers stop being made while this much of the earlier ones waits to be sent.
constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

HttpResponse plain(int status) {
    return {status, "text/plain; charset=utf-8", reason(status) + '\n'};
}

QByteArray wire(const HttpResponse& response, bool head, bool keep) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reason(response.status) + "\r\nContent-Type: " + response.contentType +
                     "\r\nContent-Length: " + QByteArray::number(response.body.size());
    if (response.status == 405) out += "\r\nAllow: GET, HEAD";
    out += keep ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    if (!head) out += response.body;
    return out;
}

// An answer to a connection that is not kept, sent as it is accepted: nothing of the request is
// read.
void turnAway(QTcpSocket* socket, int status) {
    socket->write(wire(plain(status), false, false));
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}
} // namespace

struct HttpServer::Connection {
    quint64 id = 0;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
    QTimer idle;
    QElapsedTimer quiet;  // since its last request
    bool closing = false; // the last answer is on its way; nothing more is read
};

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::accept);
    ResumeAfterAcceptErrors(server_, [this](const QString& line) { Q_EMIT note(line); });
}

HttpServer::~HttpServer() {
    server_.close();
    for (auto& connection : open_)
        connection->socket->disconnect(this);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    if (!server_.listen(address, port)) {
        error_ = server_.errorString();
        return false;
    }
    error_.clear();
    return true;
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(nullptr);
        socket->setReadBufferSize(HttpHeadParser::kMaxHeadBytes);
        if (admits_ && !admits_(socket->peerAddress())) {
            ++refused_;
            turnAway(socket, 403);
            continue;
        }
        if (maxConnections_ > 0 && int(open_.size()) >= maxConnections_) makeRoom();
        if (maxConnections_ > 0 && int(open_.size()) >= maxConnections_) {
            turnAway(socket, 503);
            continue;
        }
        KeepAlive(*socket);
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        c->id = ++lastId_;
        c->quiet.start();
        c->socket.reset(socket);
        c->idle.setSingleShot(true);
        // Signals name the connection by its number: one already closed is not found.
        const auto on = [this, id = c->id](void (HttpServer::*step)(Connection&)) {
            return [this, id, step] {
                if (Connection* found = find(id)) (this->*step)(*found);
            };
        };
        connect(&c->idle, &QTimer::timeout, this, on(&HttpServer::close));
        if (idleMs_ > 0) c->idle.start(idleMs_);
        connect(socket, &QTcpSocket::readyRead, this, on(&HttpServer::serve));
        connect(socket, &QTcpSocket::bytesWritten, this, on(&HttpServer::serve));
        connect(socket, &QTcpSocket::disconnected, this, on(&HttpServer::close),
                Qt::QueuedConnection);
        open_.push_back(std::move(connection));
        serve(*c);
    }
}

void HttpServer::serve(Connection& c) {
    QTcpSocket& socket = *c.socket;
    while (!c.closing && socket.bytesToWrite() < kMaxUnsentBytes) {
        const qint64 room = HttpHeadParser::kMaxHeadBytes - c.received.size();
        if (room > 0) c.received += socket.read(room);
        const HttpHeadParser::Result head = HttpHeadParser::parse(c.received);
        using Outcome = HttpHeadParser::Outcome;
        if (head.outcome == Outcome::NeedMore) return;
        if (head.outcome != Outcome::Done)
            return respond(c, plain(head.outcome == Outcome::Bad ? 400 : 431), false, false);
        c.received.remove(0, head.consumed);
        c.quiet.start();
        const HttpRequest& request = head.request;
        // The body is never read: whatever follows the head could not be told from the next
        // request.
        if (request.hasBody()) return respond(c, plain(413), false, false);
        const bool headOnly = request.method == "HEAD";
        if (request.method != "GET" && !headOnly) return respond(c, plain(405), false, false);
        const auto route = routes_.constFind(request.path());
        const HttpResponse response = route == routes_.cend() ? plain(404) : (*route)(request);
        if (route != routes_.cend()) ++served_;
        respond(c, response, headOnly, request.keepAlive());
        if (idleMs_ > 0 && !c.closing) c.idle.start(idleMs_);
    }
}

void HttpServer::respond(Connection& c, const HttpResponse& response, bool head, bool keep) {
    c.socket->write(wire(response, head, keep));
    if (keep) return;
    c.closing = true;
    c.socket->disconnectFromHost();
}

void HttpServer::makeRoom() {
    Connection* quietest = QuietestConnection(
        open_, [](const Connection& c) { return c.closing ? -1 : c.quiet.elapsed(); });
    if (quietest) close(*quietest);
}

HttpServer::Connection* HttpServer::find(quint64 id) const {
    for (const auto& open : open_)
        if (open->id == id) return open.get();
    return nullptr;
}

void HttpServer::close(Connection& c) {
    c.idle.stop();
    c.socket->disconnect(this);
    c.socket->abort();
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&c](const auto& open) { return open.get() == &c; });
    // Freed once the signal that closed it has returned.
    std::shared_ptr<Connection> gone(found->release());
    open_.erase(found);
    QMetaObject::invokeMethod(
        this, [gone] {}, Qt::QueuedConnection);
}
