/*
 * Serves the station's counters as metrics text over HTTP. startMetrics replaces the earlier
 * server with one that takes its text from metricsBody through a callback. metricsBody gathers the
 * bridge's servers and refusals, the table and the statistics into one set of sources, renders it
 * and appends the MQTT and readings texts when there are any.
 */
#include "monitor/MetricsText.h"
#include "mqtt/MqttPublisher.h"
#include "shell/Station.h"

void Station::startMetrics(const AccessPolicy& access) {
    // The old server goes first, which frees its port for the new one and leaves none when the
    // setting is 0.
    metrics_.reset();
    if (settings_.MetricsPort <= 0) return;
    // The policy is captured by value because the callback outlives this call.
    metrics_ = std::make_unique<MetricsServer>(
        [this] { return metricsBody(); },
        [access](const QHostAddress& peer) { return access.admits(peer); }, access.maxClients,
        settings_.HttpIdleTimeout * 1000);
    connect(&metrics_->http(), &HttpServer::note, this,
            [this](const QString& line) { LogPrint(line); });
    if (!metrics_->listen(access.bind, quint16(settings_.MetricsPort))) {
        const QString error = QStringLiteral("Не удалось запустить сервер метрик на порту %1: %2")
                                  .arg(settings_.MetricsPort)
                                  .arg(metrics_->error());
        LogPrint(QStringLiteral(" ") + error);
        noteServerError(error);
        // Only after the error text has been built from it.
        metrics_.reset();
        return;
    }
    LogPrint(QStringLiteral(" Метрики доступны: http://%1:%2/metrics")
                 .arg(access.bind.toString())
                 .arg(metrics_->port()));
}

QByteArray Station::metricsBody() const {
    MetricsSources sources{stats_, table_, global_.counters, {}, {}};
    // A server that is not running is a null pointer and gets no row.
    const auto add = [&sources](const char* name, const TSrvBase* server) {
        if (server)
            sources.servers.push_back(
                {name, server->port(), qint64(server->connections().size()), server->accepted()});
    };
    add("primary", bridge_.Srv());
    add("secondary", bridge_.Srv2());
    add("modbus", bridge_.gateway());
    const Refusals& refused = bridge_.refusals();
    const Refusals& gatewayRefused = bridge_.gatewayRefusals();
    sources.refusals = {{"primary", "not_allowed", refused.notAllowed},
                        {"primary", "limit", refused.tooMany},
                        {"modbus", "not_allowed", gatewayRefused.notAllowed},
                        {"modbus", "limit", gatewayRefused.tooMany},
                        {"metrics", "not_allowed", metrics_ ? metrics_->refused() : 0}};
    if (metrics_)
        sources.servers.push_back(
            {"metrics", metrics_->port(), metrics_->connections(), qint64(metrics_->served())});
    QByteArray body = RenderMetrics(sources);
    if (mqtt_) body += mqtt_->metricsText();
    // Readings already taken stay in the output after polling stops.
    if (readings_.poller().running() || !readings_.latest().empty())
        body += readings_.metricsText();
    return body;
}
