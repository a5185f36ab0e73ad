/*
 * Accepts connections over TCP or TLS, cuts requests out of their input one at a time and sends
 * the answers in the same order. A new socket passes the address check and the connection limit,
 * then serve() runs whenever bytes arrive or have been sent. A request goes to its route, to the
 * fallback or, for a WebSocket handshake, out of the server together with its socket. A fallback
 * may leave its request open, and answer() finishes it later by the connection's number.
 * Connections live in open_ and leave it through release(), which puts off their destruction until
 * the event loop runs again.
 */
#include "http/HttpServer.h"

#include "base/Listening.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Answers stop being made while this much of the earlier ones waits to be sent.
constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 401:
        return "Unauthorized";
    case 409:
        return "Conflict";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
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
    HttpResponse response{status, "text/plain; charset=utf-8", reason(status) + '\n'};
    if (status == 405) response.headers.emplace_back("Allow", "GET, HEAD");
    return response;
}

// For a HEAD request the length is still that of the body, though the body is left out. An answer
// that ends the connection says so in its Connection field.
QByteArray wire(const HttpResponse& response, bool head, bool keep) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reason(response.status) + "\r\nContent-Type: " + response.contentType +
                     "\r\nContent-Length: " + QByteArray::number(response.body.size());
    for (const auto& [name, value] : response.headers)
        out += "\r\n" + name + ": " + value;
    out += keep ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    if (!head) out += response.body;
    return out;
}

// A PEM private key of whichever kind it is; null when it is none.
QSslKey privateKey(const QByteArray& pem) {
    // QSslKey has to be told the algorithm and is null when the key is of another kind, so each is
    // tried in turn.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa})
        if (QSslKey key(pem, algorithm, QSsl::Pem); !key.isNull()) return key;
    return {};
}

// An answer to a connection that is not kept, sent as it is accepted: nothing of the request is
// read.
void turnAway(QTcpSocket* socket, const HttpResponse& response) {
    socket->write(wire(response, false, false));
    // The socket has no owner by now and deletes itself. This is connected before the disconnect,
    // which may finish at once when nothing is left to send; otherwise the socket closes after the
    // answer has gone out.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}
} // namespace

// One accepted client. The id outlives the object as a name for it, and the two waiting... flags
// keep what respond() needs when the answer comes later.
struct HttpServer::Connection {
    quint64 id = 0;
    std::unique_ptr<QTcpSocket> socket;
    QTimer idle;
    QElapsedTimer quiet;  // since its last request
    bool closing = false; // the last answer is on its way; nothing more is read
    bool waiting = false; // an answer is being made; the next request waits for it
    bool waitingHead = false;
    bool waitingKeep = false;
};

HttpServer::HttpServer(QObject* parent) : QObject(parent) {}

HttpServer::~HttpServer() {
    if (server_) server_->close();
    // Sockets may still signal while they are being destroyed, and no slot should then run in a
    // server that is itself going.
    for (auto& connection : open_)
        connection->socket->disconnect(this);
}

bool HttpServer::setTls(const QString& certificateFile, const QString& keyFile, QString* error) {
    const auto read = [error](const QString& path, const QString& what, QByteArray& into) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) into = file.read(1 << 20);
        if (!into.isEmpty()) return true;
        if (error)
            *error = QStringLiteral("Не удалось прочитать %1 %2: %3")
                         .arg(what, path, file.errorString());
        return false;
    };
    QByteArray certificate;
    QByteArray key;
    if (!read(certificateFile, QStringLiteral("сертификат"), certificate) ||
        !read(keyFile, QStringLiteral("ключ"), key))
        return false;
    if (QSslCertificate::fromData(certificate, QSsl::Pem).isEmpty()) {
        if (error) *error = QStringLiteral("В файле %1 нет сертификата PEM").arg(certificateFile);
        return false;
    }
    if (privateKey(key).isNull()) {
        if (error) *error = QStringLiteral("В файле %1 нет закрытого ключа PEM").arg(keyFile);
        return false;
    }
    // Stored only after both files have been read and parsed, so a failed call leaves the earlier
    // settings as they were.
    certificate_ = certificate;
    key_ = key;
    tls_ = true;
    return true;
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    if (tls_) {
        auto ssl = std::make_unique<QSslServer>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(QSslCertificate::fromData(certificate_, QSsl::Pem));
        config.setPrivateKey(privateKey(key_));
        config.setProtocol(QSsl::TlsV1_2OrLater);
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        ssl->setHandshakeTimeout(10000);
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // With TLS this signal comes once the handshake is done, while newConnection does not wait for
    // that.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    ResumeAfterAcceptErrors(*server_, [this](const QString& line) { Q_EMIT note(line); });
    if (!server_->listen(address, port)) {
        // The reason is copied before the server object goes; with server_ empty, port() gives 0.
        error_ = server_->errorString();
        server_.reset();
        return false;
    }
    error_.clear();
    return true;
}

void HttpServer::accept() {
    // One signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The listener is the parent of the sockets it hands out and would delete them a second
        // time; from here the Connection or turnAway() is responsible.
        socket->setParent(nullptr);
        // Bounds the memory a client can fill. The head's share keeps the size above 0, which Qt
        // would take as no limit.
        socket->setReadBufferSize(HttpHeadParser::kMaxHeadBytes + maxBodyBytes_);
        // Checked before the limit, so that an address which is not admitted cannot push out a
        // connection in use.
        if (admits_ && !admits_(socket->peerAddress())) {
            ++refused_;
            turnAway(socket, plain(403));
            continue;
        }
        if (maxConnections_ > 0 && int(open_.size()) >= maxConnections_) makeRoom();
        // Counted again because makeRoom() may find no connection to close.
        if (maxConnections_ > 0 && int(open_.size()) >= maxConnections_) {
            turnAway(socket, plain(503));
            continue;
        }
        KeepAlive(*socket);
        auto connection = std::make_unique<Connection>();
        Connection* c = connection.get();
        // Numbers start at 1, so the 0 of a request not yet filled in names no connection.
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
        // Restarted after an answer but not by arriving bytes, so a head sent a byte at a time
        // does not prolong the wait.
        if (idleMs_ > 0) c->idle.start(idleMs_);
        connect(socket, &QTcpSocket::readyRead, this, on(&HttpServer::serve));
        connect(socket, &QTcpSocket::bytesWritten, this, on(&HttpServer::serve));
        // Queued because disconnectFromHost() in respond() may signal at once, while serve() is
        // still using the connection that close() would remove.
        connect(socket, &QTcpSocket::disconnected, this, on(&HttpServer::close),
                Qt::QueuedConnection);
        open_.push_back(std::move(connection));
        // Bytes that came before readyRead was connected would otherwise wait for the next ones.
        serve(*c);
    }
}

void HttpServer::serve(Connection& c) {
    QTcpSocket& socket = *c.socket;
    // Goes round again for requests sent without waiting for the answers. When the loop stops for
    // unsent bytes, bytesWritten calls serve() to take it up again.
    while (!c.closing && !c.waiting && socket.bytesToWrite() < kMaxUnsentBytes) {
        // Looked at, not taken: a WebSocket handshake goes on unread to its handler.
        const HttpHeadParser::Result head =
            HttpHeadParser::parse(socket.peek(HttpHeadParser::kMaxHeadBytes));
        using Outcome = HttpHeadParser::Outcome;
        if (head.outcome == Outcome::NeedMore) return;
        // After a head that cannot be read there is no telling where the next request begins, so
        // the connection ends.
        if (head.outcome != Outcome::Done)
            return respond(c, plain(head.outcome == Outcome::Bad ? 400 : 431), false, false);
        HttpRequest request = head.request;
        request.peer = socket.peerAddress();
        request.connection = c.id;
        if (upgrade_ && request.wantsWebSocket()) return upgrade(c, request);
        // A body too large is refused before a byte of it is read: whatever follows the head
        // could not be told from the next request.
        const std::optional<qint64> length = request.bodyLength();
        // The per-request limit can only raise the general one, never lower it.
        const int limit = bodyLimit_ ? std::max(maxBodyBytes_, bodyLimit_(request)) : maxBodyBytes_;
        if (!length || *length > limit) return respond(c, plain(413), false, false);
        // Nothing has been taken yet, so the head is parsed again when more arrives. The buffer
        // must hold the whole request or the rest would never fit: a head of 200 bytes with a
        // permitted body of 100000 needs 100200.
        if (socket.bytesAvailable() < head.consumed + *length) {
            socket.setReadBufferSize(std::max<qint64>(
                head.consumed + *length, HttpHeadParser::kMaxHeadBytes + maxBodyBytes_));
            return;
        }
        socket.skip(head.consumed);
        request.body = socket.read(*length);
        socket.setReadBufferSize(HttpHeadParser::kMaxHeadBytes + maxBodyBytes_);
        c.quiet.start();
        const bool headOnly = request.method == "HEAD";
        const bool get = headOnly || request.method == "GET";
        const bool keep = request.keepAlive();
        const auto route = routes_.constFind(request.path());
        // A path with a route answers only GET and HEAD: another method gets 405 there and does
        // not reach the fallback.
        if (!get && (route != routes_.cend() || !fallback_))
            return respond(c, plain(405), false, false);
        std::optional<HttpResponse> response;
        if (route != routes_.cend())
            response = (*route)(request);
        else if (fallback_)
            response = fallback_(request);
        else
            response = plain(404);
        if (route != routes_.cend() || fallback_) ++served_;
        if (!response) {
            // Set only after the fallback has returned, so answer() called from inside it finds
            // nothing waiting and does nothing.
            c.waiting = true;
            c.waitingHead = headOnly;
            c.waitingKeep = keep;
            // The time spent making the answer is not the client's idleness.
            c.idle.stop();
            return;
        }
        respond(c, *response, headOnly, keep);
        if (idleMs_ > 0 && !c.closing) c.idle.start(idleMs_);
    }
}

void HttpServer::answer(quint64 connection, const HttpResponse& response) {
    Connection* c = find(connection);
    if (!c || !c->waiting) return;
    // Cleared first, so a second answer to the same request is ignored by the check above.
    c->waiting = false;
    respond(*c, response, c->waitingHead, c->waitingKeep);
    if (idleMs_ > 0 && !c->closing) c->idle.start(idleMs_);
    // The next request may already be in the buffer, and no new readyRead would come for it.
    serve(*c);
}

void HttpServer::respond(Connection& c, const HttpResponse& response, bool head, bool keep) {
    c.socket->write(wire(response, head, keep));
    if (keep) return;
    // Stops the loop in serve(): input that follows the last answer is not treated as a request.
    c.closing = true;
    c.socket->disconnectFromHost();
}

void HttpServer::upgrade(Connection& c, const HttpRequest& request) {
    // The socket is taken out and cut off from the server before the handler runs, so the handler
    // may keep it, and its later signals do not come here. The caller must not use the connection
    // afterwards.
    std::unique_ptr<QTcpSocket> socket = std::move(c.socket);
    socket->disconnect(this);
    release(c);
    socket->setReadBufferSize(0);
    const HttpResponse refusal = upgrade_(request, socket);
    // The handler's response is sent only if it left the socket in place.
    if (socket) turnAway(socket.release(), refusal);
}

void HttpServer::makeRoom() {
    // A closing connection reports -1, below any elapsed time, since it is on its way out already.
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
    // Disconnected first, or the signals of abort() could come back to a connection being closed.
    // Unsent bytes are dropped.
    c.socket->disconnect(this);
    c.socket->abort();
    release(c);
}

void HttpServer::release(Connection& c) {
    // The connection must still be in open_, as the result of the search is used unchecked; it can
    // be released only once.
    c.idle.stop();
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&c](const auto& open) { return open.get() == &c; });
    // Freed once the signal that closed it has returned.
    std::shared_ptr<Connection> gone(found->release());
    open_.erase(found);
    // The empty call holds the last reference, so the timer or socket whose signal led here is not
    // destroyed during its own emission.
    QMetaObject::invokeMethod(
        this, [gone] {}, Qt::QueuedConnection);
}
