#pragma once

#include <QString>
#include <optional>

class QCommandLineParser;

// What the network run operations take from the command line.
struct NetworkRunOptions {
    QString out;                   // address-table: the file the table is written to
    bool autoStart = false;        // net-start: automatic forming
    std::optional<bool> keepState; // restart: --keep (true) or --clear (false)
    QString target;                // bridge-on, leave: a serial number; search: a MAC
};

// Adds the options and the one argument (a serial number or a MAC) to the parser.
void AddNetworkRunOptions(QCommandLineParser& parser);
// Reads the options of the run operation `run` (and refuses those it does not take); a bad
// line gives the reason, in the user's language.
QString ParseNetworkRunOptions(const QCommandLineParser& parser, const QString& run,
                               NetworkRunOptions& options);
