/*
 * Starts the station's web server from its settings and builds the text of its metrics page.
 * startWeb replaces web_ and leaves it null when the server is off or cannot listen. metricsBody
 * therefore checks web_ before reading the server's counters.
 */
#include "monitor/MetricsText.h"
#include "mqtt/MqttPublisher.h"
#include "shell/Station.h"
#include "web/WebSite.h"

void Station::startWeb(const AccessPolicy& access) {
    // The old server goes first, so its port is free before a new one listens on the same number.
    // A port of zero or less then leaves the web switched off.
    web_.reset();
    if (settings_.WebPort <= 0) return;
    WebOptions options;
    options.bind = access.bind;
    options.port = quint16(settings_.WebPort);
    // The policy is captured by value because the server calls this long after the access
    // parameter is gone.
    options.admits = [access](const QHostAddress& peer) { return access.admits(peer); };
    options.maxConnections = access.maxClients;
    // The setting is in seconds: 30 becomes 30000 ms.
    options.idleMs = settings_.HttpIdleTimeout * 1000;
    options.certificate = settings_.WebCertificate;
    options.key = settings_.WebKey;
    options.openReads = settings_.WebOpenReads;
    // The name is appended without a separator, so settingsDir_ has to end with one.
    options.usersFile = settings_.WebUsersFile.isEmpty()
                            ? settingsDir_ + QStringLiteral("web-users")
                            : settings_.WebUsersFile;
    web_ = std::make_unique<WebSite>(*this, options);
    // Connected before listen, so notes sent while the port is being opened reach the log too.
    connect(&web_->http(), &HttpServer::note, this,
            [this](const QString& line) { LogPrint(line); });
    QString why;
    if (!web_->listen(&why)) {
        const QString error = QStringLiteral("Не удалось запустить веб-сервер на порту %1: %2")
                                  .arg(settings_.WebPort)
                                  .arg(why);
        LogPrint(QStringLiteral(" ") + error);
        noteServerError(error);
        // Dropping the server keeps web_ meaning "listening" for metricsBody; the reason was
        // already copied into error.
        web_.reset();
        return;
    }
    const QString address = web_->address();
    LogPrint(QStringLiteral(" Метрики доступны: %1metrics").arg(address));
    LogPrint(QStringLiteral(" Веб-интерфейс: %1").arg(address));
    if (!settings_.WebOpenReads && web_->users().isEmpty())
        LogPrint(QStringLiteral(" В веб-интерфейс никто не войдёт: нет пользователей в %1 "
                                "(добавьте: rf-daemon --run add-web-user ИМЯ)")
                     .arg(options.usersFile));
}

QByteArray Station::metricsBody() const {
    MetricsSources sources{stats_, table_,   global_.counters,          {},
                           {},     linkUp(), history_.lastCompletedMs()};
    // A null server is skipped, so its name is missing from the list and not shown with zeros.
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
    // Refusals are listed even for servers that are not running; without a web server its count is
    // 0.
    sources.refusals = {{"primary", "not_allowed", refused.notAllowed},
                        {"primary", "limit", refused.tooMany},
                        {"modbus", "not_allowed", gatewayRefused.notAllowed},
                        {"modbus", "limit", gatewayRefused.tooMany},
                        {"web", "not_allowed", web_ ? web_->http().refused() : 0}};
    if (web_)
        sources.servers.push_back(
            {"web", web_->port(), web_->http().connections(), qint64(web_->http().served())});
    QByteArray body = RenderMetrics(sources);
    if (mqtt_) body += mqtt_->metricsText();
    // Readings already collected stay in the output after the poller stops; the section is left
    // out only while it is stopped and has nothing.
    if (readings_.poller().running() || !readings_.latest().empty())
        body += readings_.metricsText();
    return body;
}
