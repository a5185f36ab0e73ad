#pragma once

#include <QChar>
#include <QString>

class Station;
struct CommandLine;
struct LoadReport;
struct Settings;

// The device table's file actions: start-up load, and the load and save buttons above the table.
// Failures reach the user as a message and a log line; the remembered path `stablepath`
// changes only after a successful load or save. Every load ends with its report: the summary
// and each remark in the log, and the report to the user.

// Loads the remembered table when its file exists; otherwise asks whether to open one.
void LoadRememberedTable(Station& station);
// Asks for a table file (.xls, .xlsx or .csv) and loads it.
void LoadTableFromFile(Station& station);
// Asks for a file name and saves the table there, in the format of its extension (.xls when
// it has none).
void SaveTableToFile(Station& station);

// --run convert-table IN OUT: loads IN, reports the load, saves OUT in its extension's format.
int RunConvertTable(Station& station, const CommandLine& line);
QString CheckConvertTable(const Station& station, const CommandLine& line);

// The log lines and the user's report of a load.
void ReportTableLoad(Station& station, const LoadReport& loaded);
// The separator of saved .csv tables.
QChar CsvSeparatorOf(const Settings& settings);
