#pragma once

#include "ModemNetwork.h"
#include "Scenario.h"

#include <QStringList>
#include <optional>

namespace sim {

// Everything the command line sets.
struct SimOptions {
    Scenario scenario;
    SimSettings settings;
    QString ptyPath;
    QString connectHost;
    quint16 connectPort = 0;
    int listenPort = -1; // serves the coordinator's line on 127.0.0.1 (0: any free port)
    QString forwardHost;
    quint16 forwardPort = 0;
    bool verbose = false;
    int baud = 0;
    int reconnectMs = 1000;
    QString tableOut; // where the scenario's device table is written (.xls, .xlsx or .csv)
};

// The path of a scenario built into the executable ("default", "faults"); empty when unknown.
QString BuiltInScenario(const QString& name);
inline QString DefaultScenarioPath() {
    return BuiltInScenario(QStringLiteral("default"));
}

// Parses the arguments (program name first). On --help returns nothing with `text` holding the
// help; on an error returns nothing with `error` set.
std::optional<SimOptions> ParseOptions(const QStringList& arguments, QString* error, QString* text);

} // namespace sim
