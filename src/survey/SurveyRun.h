#pragma once

#include "survey/NetworkMap.h"

#include <QString>
#include <functional>

class Station;

// What `--run survey` is told: where the records go, whether the address table is read first,
// and where the map goes (.svg or .png; empty for none).
struct SurveyRunOptions {
    QString out;
    bool noTableRead = false;
    QString map;

    bool any() const { return !out.isEmpty() || noTableRead || !map.isEmpty(); }
};

// Lays out and draws a map to an .svg or .png file; false with a reason in the user's language.
using MapFileWriter =
    std::function<bool(const MapInput& input, const QString& path, QString* error)>;

// The program with a window registers how maps are drawn; the core cannot draw.
void SetMapFileWriter(MapFileWriter writer);

// "--run survey": the survey on a started link, answering its question from the options
// (a table read unless noTableRead) and saving the records to `out`; a progress line on
// standard output at most once a second; the map to `map` when given. Returns the exit code:
// 0 when every node was collected, 1 otherwise.
int RunSurvey(Station& station, const SurveyRunOptions& options);
