/*
 * Answers /metrics on its HTTP server by calling the render function afresh for each such request,
 * after passing on the caller's limits.
 */
#include "monitor/MetricsServer.h"

MetricsServer::MetricsServer(Render render, HttpServer::Admits admits, int maxConnections,
                             int idleMs) {
    http_.setAdmits(std::move(admits));
    http_.setMaxConnections(maxConnections);
    http_.setIdleTimeout(idleMs);
    http_.route("/metrics", [render = std::move(render)](const HttpRequest&) {
        return HttpResponse{200, "text/plain; version=0.0.4; charset=utf-8", render()};
    });
}
