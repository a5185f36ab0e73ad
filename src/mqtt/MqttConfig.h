#pragma once

#include <QString>
#include <optional>

struct Settings;

// Where the broker is: mqtt://host[:1883] or mqtts://host[:8883].
struct MqttEndpoint {
    bool tls = false;
    QString host;
    int port = 1883;

    bool operator==(const MqttEndpoint&) const = default;
};

// The broker's address from its URL; nothing, with the reason in the user's language, when the
// URL is not one. The reason never repeats the URL, which may carry a password.
std::optional<MqttEndpoint> ParseMqttUrl(const QString& url, QString* error);

// What the publisher needs of the settings, with the defaults filled in.
struct MqttConfig {
    MqttEndpoint endpoint;
    QString site;     // MqttSite, or the host name
    QString prefix;   // MqttPrefix, or rfdaemon/<site>
    QString clientId; // rfdaemon-<site>
    QString credentialsFile;
    QString caFile; // empty: the system's CA store
    int outboxLimit = 10000;

    bool operator==(const MqttConfig&) const = default;
};

// Nothing when MqttUrl is empty (publishing off) or does not read; then error says why (empty
// for off).
std::optional<MqttConfig> MqttConfigFrom(const Settings& settings, QString* error);

// One level of a topic: '/', '+', '#' and control characters become '_', so a name from a
// setting or from the radio can neither add levels nor act as a wildcard.
QString TopicLevel(const QString& text);

struct MqttCredentials {
    QByteArray user;
    QByteArray password;
};
// The user name on the first line of the file, the password on the second. Nothing, with the
// reason, when the file does not read or has no user name; the reason names the file only.
std::optional<MqttCredentials> ReadMqttCredentials(const QString& path, QString* error);
