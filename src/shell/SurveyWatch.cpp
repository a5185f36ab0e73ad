/*
 * Passes a survey's result to the MQTT publisher when its run ends, with the differences from the
 * previously stored survey where there is one. Nothing is sent without a publisher or when the map
 * is empty.
 */
#include "shell/SurveyWatch.h"

#include "mqtt/MqttPublisher.h"
#include "shell/Station.h"
#include "survey/NetworkMap.h"
#include "survey/Survey.h"
#include "survey/SurveyHistory.h"

#include <QDateTime>

void PublishFinishedSurveys(Station& station, Survey& survey) {
    // With the survey as context the connection ends with it; the station must outlive it, being
    // captured by reference.
    QObject::connect(&survey, &Survey::runningChanged, &survey, [&station, &survey](bool running) {
        MqttPublisher* mqtt = station.mqtt();
        if (running || !mqtt) return;
        const NetworkMap map = NetworkMap::Build(survey.mapInput());
        if (map.isEmpty()) return;
        // The run was stored before it ended: its differences from the survey before, if any.
        std::optional<SurveyComparison> comparison;
        if (const std::optional<qint64> id = survey.lastStoredId())
            if (const std::optional<qint64> before = station.history().previousOf(*id))
                comparison =
                    station.history().compare(*before, *id, station.settings().SurveyLqThreshold);
        mqtt->publishSurvey(
            SnapshotOf(map, QDateTime::currentMSecsSinceEpoch(), survey.lastCompleted()),
            comparison ? &comparison->differences : nullptr);
    });
}
