#pragma once

#include "shell/runs/RunChecks.h"

#include <QString>
#include <span>

class Station;
struct CommandLine;

// Exit codes of a run operation.
namespace run_exit {
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;    // a request timed out or was refused
inline constexpr int kBadOptions = 2; // refused before anything was sent
} // namespace run_exit

// An operation that `--headless --run NAME` runs once the link is started; the service then
// stops the link and exits with the operation's code.
using RunOperation = int (*)(Station& station, const CommandLine& line);

struct RunOperationRow {
    const char* name;
    const char* summary; // for --help
    RunOperation run;
    RunCheck check = nullptr;   // what must hold before the link starts
    bool needsLink = true;      // false: it works on files alone and runs without the link
    const char* arguments = ""; // what follows on the command line, for --help
};

std::span<const RunOperationRow> RunOperations();

// A line on standard output, where an operation's results and progress go between the log's
// lines: written to the stream's buffer, or (Print) also flushed at once.
void WriteRunLine(const QString& text);
void PrintRunLine(const QString& text);
// The row of that name, or nullptr.
const RunOperationRow* FindRunOperation(const QString& name);
