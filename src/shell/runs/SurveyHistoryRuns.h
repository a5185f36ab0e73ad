#pragma once

#include "shell/runs/SurveyRun.h"

#include <QString>
#include <QStringList>
#include <optional>

class Station;

// "--run surveys": the stored surveys, one line each (id, time, nodes asked and answered).
int RunSurveys(Station& station, const SurveyRunOptions& options);

// "--run survey-diff A B": the differences of two stored surveys, printed, with --diff-out as
// CSV and with --map drawn; no radio is touched. 0 when compared, 1 when a file could not be
// written, 2 for an id that is not stored.
int RunSurveyDiff(Station& station, const SurveyRunOptions& options);

// After "--run survey --compare previous|ID": the new survey (its history id) against the
// chosen one, printed after the statistics, and with --diff-out as CSV. False when no
// comparison could be made or written; a first survey without a previous one is no failure.
bool CompareAfterSurvey(Station& station, const SurveyRunOptions& options,
                        std::optional<qint64> stored);

// Before the link starts: the history is there and holds every id given ("previous" stands for
// any). The reason to refuse, or an empty text.
QString CheckSurveyIds(const Station& station, const QStringList& ids);
