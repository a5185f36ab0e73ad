#pragma once

#include "survey/NetworkMap.h"
#include "survey/SurveyComparison.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Station;

// What `--run survey` is told: where the records go, whether the address table is read first,
// and where the map goes (.svg or .png; empty for none); with --compare, which stored survey
// the new one is compared with and where the differences go. `--run survey-diff A B` takes
// the two ids, --diff-out and --map.
struct SurveyRunOptions {
    QString out;
    bool noTableRead = false;
    QString map;
    QString compare; // "previous" or a stored survey's id; empty: no comparison
    QString diffOut; // the differences as CSV
    QStringList diffIds;
};

// The text of `--compare previous`.
inline constexpr char kComparePrevious[] = "previous";
// A stored survey's id as the command line gives it; nothing when it is not a positive number.
std::optional<qint64> SurveyIdArgument(const QString& text);

// Lays out and draws a map to an .svg or .png file, with the differences of a comparison when
// there are any; false with a reason in the user's language.
using MapFileWriter = std::function<bool(const MapInput& input, const QString& path, QString* error,
                                         const std::vector<SurveyDifference>& differences)>;

// The program with a window registers how maps are drawn; the core cannot draw.
void SetMapFileWriter(MapFileWriter writer);

// "--run survey": the survey on a started link, answering its question from the options
// (a table read unless noTableRead) and saving the records to `out`; a progress line on
// standard output at most once a second; the map to `map` when given. Returns the exit code:
// 0 when every node was collected, 1 otherwise.
int RunSurvey(Station& station, const SurveyRunOptions& options);

// Draws a map with the registered writer; false with the reason shown to the user.
bool WriteMapFile(Station& station, const MapInput& input, const QString& path,
                  const std::vector<SurveyDifference>& differences = {});
