#include "monitor/MetricsServer.h"

#include <QHttpServerResponse>
#include <QTcpServer>

MetricsServer::MetricsServer(Render render, Admits admits)
    : render_(std::move(render)), admits_(std::move(admits)) {
    http_.route("/metrics", [this](const QHttpServerRequest& request) {
        if (!admits_(request.remoteAddress())) {
            ++refused_;
            return QHttpServerResponse(QHttpServerResponse::StatusCode::Forbidden);
        }
        ++served_;
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"),
                                   render_());
    });
}

bool MetricsServer::listen(const QHostAddress& address, quint16 port) {
    auto* tcp = new QTcpServer;
    if (!tcp->listen(address, port)) {
        error_ = tcp->errorString();
        delete tcp;
        return false;
    }
    error_.clear();
    http_.bind(tcp);
    tcp_ = tcp;
    return true;
}

quint16 MetricsServer::port() const {
    return tcp_ ? tcp_->serverPort() : 0;
}
