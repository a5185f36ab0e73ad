#pragma once

#include "http/HttpServer.h"

#include <functional>

// The /metrics endpoint: GET /metrics answers with the rendered figures; other paths get 404,
// addresses the allow-list refuses get 403 as they connect.
class MetricsServer {
public:
    using Render = std::function<QByteArray()>;

    MetricsServer(Render render, HttpServer::Admits admits, int maxConnections, int idleMs);

    // False, with error() set, when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port) { return http_.listen(address, port); }
    quint16 port() const { return http_.port(); }
    const QString& error() const { return http_.error(); }
    quint64 refused() const { return http_.refused(); }
    quint64 served() const { return http_.served(); }
    int connections() const { return http_.connections(); }
    HttpServer& http() { return http_; }

private:
    HttpServer http_;
};
