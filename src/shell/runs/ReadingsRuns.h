#pragma once

#include <QString>
#include <optional>

class QCommandLineParser;
class Station;
struct CommandLine;

// What the readings run operations take from the command line.
struct ReadingsRunOptions {
    QString out;                // read-meters, readings-export: the CSV file
    std::optional<qint64> from; // readings-export: ms since the epoch
    std::optional<qint64> to;
};

void AddReadingsRunOptions(QCommandLineParser& parser);
// Reads --from and --to (refused with any other run) and --out of the readings runs.
QString ParseReadingsRunOptions(const QCommandLineParser& parser, const QString& run,
                                ReadingsRunOptions& options);

// "--run check-maps": every register map loaded and every map refused; 2 when any was refused.
int RunCheckMaps(Station& station, const CommandLine& line);
// "--run read-meters": reads every mapped meter once and prints the values, or writes them to
// --out; 1 when a meter did not answer.
int RunReadMeters(Station& station, const CommandLine& line);
QString CheckReadMeters(const Station& station, const CommandLine& line);
// "--run readings-export": the stored readings between --from and --to, as CSV to --out.
int RunReadingsExport(Station& station, const CommandLine& line);
QString CheckReadingsExport(const Station& station, const CommandLine& line);
