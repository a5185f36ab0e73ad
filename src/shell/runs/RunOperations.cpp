/*
 * Holds the table of operations that --run can name, and the means to look one up and to print its
 * results. A row joins the name and help text to the function that does the work, the check made
 * before it and whether the link is needed. The settings operations are written out here, and the
 * rest come from the neighbouring files, some through small adapters. Adding an operation means
 * adding a row, since both the lookup and the list read the same array.
 */
#include "shell/runs/RunOperations.h"

#include "commands/ConfigOperations.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/TableFileActions.h"
#include "shell/runs/NetworkRuns.h"
#include "shell/runs/ReadingsRuns.h"
#include "shell/runs/RunFlash.h"
#include "shell/runs/SurveyHistoryRuns.h"
#include "shell/runs/WebRuns.h"

#include <cstdio>

namespace {
int exitCode(bool answered) {
    return answered ? run_exit::kSuccess : run_exit::kFailure;
}

// The bottom panel's "Прочитать все", the parameter list's "Прочитать все", the processes.
int readConfig(Station& station, const CommandLine&) {
    ConfigOperations ops(station);
    // The three reads are independent: one that fails does not stop the next. For that the call
    // has to stand left of && all; the other way round, a false all would skip it. One failure is
    // enough for exit code 1.
    bool all = ops.ReadAll();
    all = ops.ReadAllParameters() && all;
    all = ops.ReadProcesses() && all;
    return exitCode(all);
}

// Each group given, as its own "Записать" would, in the order of "Записать все".
int writeConfig(Station& station, const CommandLine& line) {
    // The options are optionals: an absent one leaves both the model and the modem's setting
    // alone. A given value is put into the station's config model first, because the write calls
    // take no value themselves. As in readConfig, a failed write does not hold back the later
    // groups.
    const ConfigWriteOptions& w = line.configWrite;
    LocalConfig& cfg = station.models().config;
    ConfigOperations ops(station);
    bool all = true;
    if (w.alias) {
        cfg.setAlias(*w.alias);
        all = ops.WriteAlias() && all;
    }
    if (w.rs) {
        // The command line gives these four as text while the model keeps a position in its list
        // of choices, so each is looked up in the list that belongs to it.
        cfg.setRate(IndexOfText(LocalConfig::kRates, w.rs->rate));
        cfg.setDataBits(IndexOfText(LocalConfig::kDataBits, w.rs->dataBits));
        cfg.setParity(IndexOfText(LocalConfig::kParities, w.rs->parity));
        cfg.setStopBits(IndexOfText(LocalConfig::kStopBits, w.rs->stopBits));
        cfg.setTimeout(w.rs->tout);
        all = ops.WriteInterface() && all;
    }
    if (w.pan) {
        cfg.setPanID(*w.pan);
        all = ops.WritePanID() && all;
    }
    if (w.channels) {
        cfg.setChannelMask(*w.channels);
        all = ops.WriteChannels() && all;
    }
    if (w.indicatorsOn) {
        // The condition above asks whether the option was given, not whether it is on, so
        // switching off is written too. The stored value is inverted: on becomes 0 and off becomes
        // 1.
        cfg.setDevIND(*w.indicatorsOn ? 0 : 1);
        all = ops.WriteIndicators() && all;
    }
    if (w.rs485Normal) {
        // Inverted like the indicators: normal is 0, the other mode 1.
        cfg.setRS485(*w.rs485Normal ? 0 : 1);
        all = ops.WriteRS485() && all;
    }
    // Comes last, so that it follows every group written above. It is still sent when one of them
    // failed, and the exit code then reports the failure.
    if (w.apply) all = ops.Apply() && all;
    return exitCode(all);
}

// This and the two functions below only fit the survey runs, which take the survey options alone,
// to the signature the table needs.
int survey(Station& station, const CommandLine& line) {
    return RunSurvey(station, line.survey);
}

int surveys(Station& station, const CommandLine& line) {
    return RunSurveys(station, line.survey);
}

int surveyDiff(Station& station, const CommandLine& line) {
    return RunSurveyDiff(station, line.survey);
}

// Sized by its rows, so no empty row can stand for an absent --run.
const RunOperationRow kRows[] = {
    {"read-config",
     "read every setting, parameter and process of the local modem (needs --table with the "
     "coordinator's row)",
     readConfig, CheckReadConfig},
    {"write-config",
     "write the settings given by --alias, --pan, --channels, --rs, --indicators, "
     "--rs485, then --apply",
     writeConfig, CheckWriteConfig},
    {"flash", "load the image given by --firmware into the coordinator (--enter-bootloader first)",
     RunFlash, CheckFlash},
    {"address-table", "read the coordinator's address table and write it to --out FILE",
     RunAddressTable, CheckAddressTable},
    {"net-start", "form the network once, or with --auto automatically", RunNetStart},
    {"restart", "restart the coordinator, --keep or --clear its network state", RunRestart,
     CheckCoordinatorRow},
    {"bridge-on", "switch bridge mode on for the router SN", RunBridgeOn, CheckCoordinatorRow, true,
     "SN"},
    {"bridge-off", "switch bridge mode off", RunBridgeOff, CheckCoordinatorRow},
    {"leave", "exclude the router SN from the network", RunLeave, nullptr, true, "SN"},
    {"search", "search the network for the router with MAC", RunSearch, nullptr, true, "MAC"},
    {"survey",
     "the neighbourhood survey of the coordinator and every router of its address table, "
     "records to --out, map to --map; 0 when every node was collected; with --compare "
     "previous|ID the differences from a stored survey, as CSV to --diff-out",
     survey, CheckSurvey},
    {"convert-table",
     "convert the device table file IN to OUT (.xls, .xlsx or .csv, by the extension) and "
     "print the load report; without the link",
     RunConvertTable, CheckConvertTable, false, "IN OUT"},
    {"surveys", "list the stored surveys (id, time, nodes asked and answered); needs no link",
     surveys, nullptr, false},
    {"survey-diff",
     "compare the stored surveys A and B, as CSV to --diff-out, drawn to "
     "--map; needs no link",
     surveyDiff, CheckSurveyDiff, false, "A B"},
    {"check-maps",
     "check every register map (shipped and in the settings folder's maps); 2 when one is "
     "refused; needs no link",
     RunCheckMaps, nullptr, false},
    {"read-meters",
     "read every meter whose type has a register map once; print the values or write them to "
     "--out FILE.csv",
     RunReadMeters, CheckReadMeters},
    {"readings-export",
     "write the stored readings between --from and --to to --out FILE.csv; needs no link",
     RunReadingsExport, CheckReadingsExport, false},
    {"add-web-user",
     "add a user of the web interface NAME, or change their password, read "
     "from standard input; needs no link",
     RunAddWebUser, CheckAddWebUser, false, "NAME"},
};
} // namespace

// The length is counted in UTF-8 bytes, not characters: a Cyrillic letter takes two. The line may
// stay in the stream's buffer, which suits long output.
void WriteRunLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Standard output sent to a pipe or file is normally buffered in blocks, so without the flush
// progress would appear late and in bursts.
void PrintRunLine(const QString& text) {
    WriteRunLine(text);
    std::fflush(stdout);
}

// The span refers to a static array, so it stays valid for the life of the program.
std::span<const RunOperationRow> RunOperations() {
    return kRows;
}

// The match is exact and case-sensitive. The row returned belongs to the static table, so the
// caller may keep the pointer but does not own it.
const RunOperationRow* FindRunOperation(const QString& name) {
    for (const RunOperationRow& row : kRows)
        if (name == QLatin1String(row.name)) return &row;
    return nullptr;
}
