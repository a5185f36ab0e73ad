/*
 * Turns the MQTT settings into a checked configuration and reads credentials from a file of their
 * own. MqttConfigFrom() has ParseMqttUrl() check the broker address, then derives the site, topic
 * prefix and client id, with the host name as the fallback for the site. It returns nothing in two
 * cases, which the error text tells apart: empty when no broker is set, filled when a setting is
 * wrong.
 */
#include "mqtt/MqttConfig.h"

#include "base/Settings.h"

#include <QFile>
#include <QSysInfo>
#include <QUrl>

namespace {
constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
constexpr qint64 kMaxCredentialsBytes = 64 * 1024;
} // namespace

std::optional<MqttEndpoint> ParseMqttUrl(const QString& url, QString* error) {
    // Strict mode makes a malformed address invalid instead of repairing it silently.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    const auto fail = [error](const QString& why) -> std::optional<MqttEndpoint> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!parsed.isValid() || (scheme != u"mqtt" && scheme != u"mqtts") || parsed.host().isEmpty())
        return fail(QStringLiteral("Недопустимый адрес брокера MQTT (ожидается mqtt://узел:порт "
                                   "или mqtts://узел:порт)"));
    if (!parsed.userInfo().isEmpty())
        return fail(QStringLiteral("Адрес брокера MQTT не должен содержать имя пользователя и "
                                   "пароль: они задаются только файлом MqttCredentialsFile"));
    if (!parsed.path().isEmpty() && parsed.path() != u"/")
        return fail(QStringLiteral("Адрес брокера MQTT не должен содержать путь"));
    MqttEndpoint endpoint;
    endpoint.tls = scheme == u"mqtts";
    endpoint.host = parsed.host();
    endpoint.port = parsed.port(endpoint.tls ? kTlsPort : kPlainPort);
    // A URL may name port 0, which cannot be connected to.
    if (endpoint.port < 1 || endpoint.port > 65535)
        return fail(QStringLiteral("Недопустимый порт брокера MQTT"));
    return endpoint;
}

// Separators and wildcards would change the structure of a topic, so each becomes an underscore,
// as do control characters: "a/b+c" gives "a_b_c". Different texts can end up as the same level.
QString TopicLevel(const QString& text) {
    QString level = text;
    for (QChar& c : level)
        if (c == u'/' || c == u'+' || c == u'#' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    return level.isEmpty() ? QStringLiteral("_") : level;
}

std::optional<MqttConfig> MqttConfigFrom(const Settings& s, QString* error) {
    // Otherwise a text left from an earlier call would look like an error when MQTT is merely
    // switched off.
    if (error) error->clear();
    if (s.MqttUrl.trimmed().isEmpty()) return std::nullopt;
    const std::optional<MqttEndpoint> endpoint = ParseMqttUrl(s.MqttUrl, error);
    if (!endpoint) return std::nullopt;
    MqttConfig config;
    config.endpoint = *endpoint;
    config.site =
        s.MqttSite.trimmed().isEmpty() ? QSysInfo::machineHostName() : s.MqttSite.trimmed();
    // Must precede the prefix and the client id, which are both built from the cleaned site.
    config.site = TopicLevel(config.site);
    config.prefix = s.MqttPrefix.trimmed();
    // A prefix may have levels of its own, but no wildcards and no empty ends.
    while (config.prefix.endsWith(u'/'))
        config.prefix.chop(1);
    if (config.prefix.contains(u'+') || config.prefix.contains(u'#')) {
        if (error) *error = QStringLiteral("Префикс тем MQTT не должен содержать + и #");
        return std::nullopt;
    }
    // A prefix of slashes alone is empty by now and gets the default too: site "hall1" gives
    // "rfdaemon/hall1".
    if (config.prefix.isEmpty()) config.prefix = QStringLiteral("rfdaemon/") + config.site;
    // A broker drops an existing client when another connects with the same id, so stations
    // sharing a broker need different sites.
    config.clientId = QStringLiteral("rfdaemon-") + config.site;
    config.credentialsFile = s.MqttCredentialsFile.trimmed();
    config.caFile = s.MqttCaFile.trimmed();
    config.outboxLimit = s.MqttOutboxLimit;
    return config;
}

std::optional<MqttCredentials> ReadMqttCredentials(const QString& path, QString* error) {
    QFile file(path);
    const auto fail = [&](const QString& why) -> std::optional<MqttCredentials> {
        if (error) *error = QStringLiteral("Файл учетных данных MQTT %1: %2").arg(path, why);
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    // Checked before readAll(), so an oversized file is not loaded into memory.
    if (file.size() > kMaxCredentialsBytes) return fail(QStringLiteral("слишком большой"));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A missing line reads as empty, and the carriage return of a Windows line ending is dropped.
    const auto line = [&lines](int i) {
        QByteArray text = i < lines.size() ? lines[i] : QByteArray();
        if (text.endsWith('\r')) text.chop(1);
        return text;
    };
    // The user name is trimmed, but blanks in the password are kept as part of it. A file with one
    // line gives an empty password, which is accepted.
    MqttCredentials credentials{line(0).trimmed(), line(1)};
    if (credentials.user.isEmpty()) return fail(QStringLiteral("нет имени пользователя"));
    return credentials;
}
