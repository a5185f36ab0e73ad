#pragma once

#include <QJsonArray>
#include <QJsonObject>

class QAbstractItemModel;
class LogTail;
class NetworkMap;
class Readings;
class Station;
struct ModemFigures;
struct HealthSettings;
struct MapOverlay;
struct MeterLatest;
struct StoredSurvey;
struct SurveyComparison;
struct SurveyProgress;
struct SurveySummary;

// What the JSON API answers, built from the station's models; the pages read the same.

// The link, the coordinator, the meters by state, the survey and whether an operation runs.
QJsonObject StateJson(Station& station);
// A table model as the window shows it: its column headers and its rows of display texts.
QJsonObject ModelJson(const QAbstractItemModel& model);
// One meter's health, with its alias and address from the device table and its latest
// readings when it has some.
QByteArray MeterJsonText(const ModemFigures& meter, const HealthSettings& health, Station& station);
QJsonObject MeterJson(const ModemFigures& meter, const HealthSettings& health, Station& station);
// Every meter's, as JSON text: thousands of meters are written straight into bytes.
QByteArray MetersJson(Station& station);
QJsonObject SurveySummaryJson(const SurveySummary& summary);
QJsonObject SurveyProgressJson(const SurveyProgress& progress);
// The map of a survey as the window lays it out: nodes with positions, links with quality.
QJsonObject MapJson(const NetworkMap& map);
QJsonObject StoredSurveyJson(const StoredSurvey& survey);
QJsonObject ComparisonJson(const SurveyComparison& comparison);
QJsonObject LogJson(const LogTail& tail, qint64 after, int max);
