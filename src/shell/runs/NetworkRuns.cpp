/*
 * Runs one network operation for the command line, prints its outcome and turns it into an exit
 * code. Most runs only look up their target and pass it to the confirmed command; the address
 * table run also writes a file.
 */
#include "shell/runs/NetworkRuns.h"

#include "commands/AddressTableOperations.h"
#include "commands/ConfirmedCommands.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/RunOperations.h"

namespace {
constexpr int kDone = 0;
constexpr int kFailed = 1;

} // namespace

int RunAddressTable(Station& station, const CommandLine& line) {
    const bool complete = ReadWholeAddressTable(station);
    const QStringList& lines = station.fields().AddressTableLines;
    const QString out = line.networkRun.out;
    // Lines from a partial read are saved too, although the run still fails below. An incomplete
    // read with no lines leaves the file untouched.
    if (complete || !lines.isEmpty()) { // an empty table gives an empty file
        QString error;
        if (!WriteLines(out, lines, &error)) {
            PrintRunLine(error);
            return kFailed;
        }
    }
    if (!complete) {
        PrintRunLine(QStringLiteral("Таблица адресов получена не полностью"));
        return kFailed;
    }
    PrintRunLine(QStringLiteral("Таблица адресов записана в %1: строк %2")
                     .arg(out)
                     .arg(station.models().infoTable.rowCount()));
    return kDone;
}

namespace {
// Prints the text for success and failure alike, so the callers add no message of their own.
int printed(const CommandOutcome& outcome) {
    PrintRunLine(outcome.text);
    return outcome.ok ? kDone : kFailed;
}
} // namespace

int RunNetStart(Station& station, const CommandLine& line) {
    return printed(NetStartConfirmed(station, line.networkRun.autoStart));
}

int RunRestart(Station& station, const CommandLine& line) {
    // The parser demands --keep or --clear for this run; should neither reach here, the network
    // state is kept.
    return printed(RestartConfirmed(station, line.networkRun.keepState.value_or(true)));
}

int RunBridgeOn(Station& station, const CommandLine& line) {
    return printed(BridgeOnConfirmed(station, RouterBySN(station, line.networkRun.target)));
}

int RunBridgeOff(Station& station, const CommandLine&) {
    return printed(BridgeOffConfirmed(station));
}

int RunLeave(Station& station, const CommandLine& line) {
    return printed(LeaveConfirmed(station, RouterBySN(station, line.networkRun.target)));
}

int RunSearch(Station& station, const CommandLine& line) {
    return printed(SearchConfirmed(station, RouterByMac(station, line.networkRun.target)));
}
