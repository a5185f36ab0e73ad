#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <functional>

class QTcpServer;

// The /metrics endpoint: GET /metrics answers with the rendered figures; other paths get 404,
// addresses the allow-list refuses get 403 and nothing else.
class MetricsServer {
public:
    using Render = std::function<QByteArray()>;
    using Admits = std::function<bool(const QHostAddress&)>;

    MetricsServer(Render render, Admits admits);

    // False, with error() set, when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    const QString& error() const { return error_; }
    quint64 refused() const { return refused_; }
    quint64 served() const { return served_; }

private:
    Render render_;
    Admits admits_;
    QHttpServer http_;
    QTcpServer* tcp_ = nullptr; // owned by http_
    QString error_;
    quint64 refused_ = 0;
    quint64 served_ = 0;
};
