#pragma once

class QCoreApplication;
class Station;
struct CommandLine;

// Runs the station without a window: every log line on standard output, the link started at
// once, stopped on SIGINT or SIGTERM. Returns the process's exit code.
int RunHeadless(QCoreApplication& app, Station& station, const CommandLine& line);
