#pragma once

#include "shell/UserPrompts.h"

class QCoreApplication;
class Station;
struct CommandLine;

// The service's answers: the defaults, and every message also on standard error, since
// nobody sees a message box.
class ConsolePrompts : public ScriptedPrompts {
public:
    void showMessage(const QString& text) override;
    // The summary on standard error.
    void showLoadReport(const LoadReport& report) override;
};

// A device table named in the settings or on the command line that is not there is an error
// on standard error; the service still runs.
void ReportMissingTable(const Station& station);

// Runs the station without a window: every log line on standard output, the link started at
// once, stopped on SIGINT or SIGTERM. Returns the process's exit code.
int RunHeadless(QCoreApplication& app, Station& station, const CommandLine& line);
