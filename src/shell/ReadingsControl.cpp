/*
 * Opens the readings store on demand and starts meter polling, which needs the Polling setting and
 * at least one register map but goes ahead even when the store cannot be opened.
 */
#include "shell/Station.h"

#include "mqtt/MqttPublisher.h"

bool Station::openReadingsStore() {
    ReadingsStore& store = readings_.store();
    if (!store.available())
        readings_.openStore(settingsDir_ + QStringLiteral("readings.db"),
                            settings_.ReadingsKeepDays);
    return store.available();
}

void Station::startPolling() {
    if (!settings_.Polling) return;
    if (readings_.maps().isEmpty()) {
        LogPrint(QStringLiteral(" Опрос счетчиков не запущен: нет ни одной карты регистров"));
        return;
    }
    if (openReadingsStore() && mqtt_) mqtt_->setReadings(readings_.store());
    Poller::Options options;
    options.inFlightLimit = settings_.PollInFlight;
    options.timeScale = timeScale_;
    // Evaluated at each call: with ComLink set an open link is enough, otherwise Srv2 must exist
    // and hold at least one connection.
    readings_.poller().setLineUp([this] {
        if (global_.ComLink) return link_.isOpen();
        return bridge_.Srv2() && !bridge_.Srv2()->connections().empty();
    });
    readings_.startPolling(options);
}
