/*
 * Publishes a snapshot of the network each time a survey stops running, if there is a publisher
 * and the map has nodes. The publisher is looked up at that moment, and the station must outlive
 * the survey, since the handler keeps references to both.
 */
#include "mqtt/SurveyWatch.h"

#include "commands/NetworkMap.h"
#include "commands/Survey.h"
#include "mqtt/MqttPublisher.h"
#include "shell/Station.h"

#include <QDateTime>

void PublishFinishedSurveys(Station& station, Survey& survey) {
    QObject::connect(&survey, &Survey::runningChanged, &survey, [&station, &survey](bool running) {
        MqttPublisher* mqtt = station.mqtt();
        if (running || !mqtt) return;
        const NetworkMap map = NetworkMap::Build(survey.mapInput());
        if (map.isEmpty()) return;
        // The survey history, once there, passes its differences from the run before here.
        mqtt->publishSurvey(
            SnapshotOf(map, QDateTime::currentMSecsSinceEpoch(), survey.lastCompleted()));
    });
}
