#pragma once

#include <QString>

class Station;
struct CommandLine;

// What a run operation needs before anything is sent: each returns the reason to refuse it, in
// the user's language, or an empty text. They run after the settings and the device table are
// loaded and before the link starts, so a refused run sends nothing.
using RunCheck = QString (*)(const Station& station, const CommandLine& line);

// A file the run writes at its end can be created or written now.
QString CheckOutputFile(const QString& path);

QString CheckReadConfig(const Station& station, const CommandLine& line);
QString CheckWriteConfig(const Station& station, const CommandLine& line);
QString CheckFlash(const Station& station, const CommandLine& line);
QString CheckAddressTable(const Station& station, const CommandLine& line);
QString CheckSurvey(const Station& station, const CommandLine& line);
QString CheckSurveyDiff(const Station& station, const CommandLine& line);
// restart, bridge-on and bridge-off name the table's coordinator row.
QString CheckCoordinatorRow(const Station& station, const CommandLine& line);
