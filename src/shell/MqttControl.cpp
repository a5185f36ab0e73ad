// Publishing to the MQTT broker: started with the link, kept while the settings stay.
#include "base/FileBytes.h"
#include "mqtt/MqttPublisher.h"
#include "shell/Station.h"

// Runs at each start of the link. An unchanged configuration keeps the present publisher.
void Station::startMqtt() {
    QString error;
    std::optional<MqttConfig> config = MqttConfigFrom(settings_, &error);
    // An error is logged even when a configuration came with it. Without one, the publisher is
    // dropped.
    if (!error.isEmpty()) LogPrint(QStringLiteral(" ") + error);
    if (!config) return mqtt_.reset();
    if (mqtt_ && mqtt_->config() == *config) return;
    // Dropped before the credentials are read, so a failure there leaves no publisher with the old
    // settings.
    mqtt_.reset();
    std::optional<MqttCredentials> credentials;
    if (!config->credentialsFile.isEmpty()) {
        credentials = ReadMqttCredentials(config->credentialsFile, &error);
        if (!credentials)
            return LogPrint(QStringLiteral(" ") + error +
                            QStringLiteral("; публикация в MQTT не запущена"));
        const QString exposed = ExposedSecretWarning(config->credentialsFile,
                                                     QStringLiteral("Файл учетных данных MQTT"));
        if (!exposed.isEmpty()) LogPrint(QStringLiteral(" ") + exposed);
    }
    mqtt_ =
        std::make_unique<MqttPublisher>(*config, std::move(credentials), log_, stats_, timeScale_);
    // The publisher is the context object, so the connection ends with it and the slot does not
    // meet a null mqtt_.
    connect(this, &Station::startedChanged, mqtt_.get(), [this] { publishLinkState(); });
    if (readings_.store().available()) mqtt_->setReadings(readings_.store());
    publishLinkState();
}

// Needs mqtt_ to be set. A started link whose line is away is reported as waiting, not closed.
void Station::publishLinkState() {
    const LinkPhase phase = !fields_.b_start ? LinkPhase::Closed
                            : linkUp()       ? LinkPhase::Open
                                             : LinkPhase::WaitingForPort;
    mqtt_->publishLink(phase, LinkSummary());
}
