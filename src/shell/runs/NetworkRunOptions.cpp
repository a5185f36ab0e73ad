/*
 * Declares and checks the command-line options of the network operations. A table says which
 * options and which argument each operation takes, and the parser compares the command line with
 * its row. Options given to the wrong operation are refused first, for whatever run was named;
 * only then come the required options and the argument of a run the table knows. The checks look
 * at text alone and do not consult the device table.
 */
#include "shell/runs/NetworkRunOptions.h"

#include "link/ModemAddress.h"

#include <QCommandLineParser>
#include <array>

namespace {
// Each network run operation with the options it takes and its argument, if any.
struct NetworkRun {
    const char* name;
    const char* argument; // the name of its one argument, or nullptr
    // Marks a run that takes --out, and also makes the file mandatory for it.
    bool out;
    bool autoStart;
    bool keepOrClear;
};

// A new operation needs a row here, or its arguments go unchecked and the options above are
// refused for it.
constexpr std::array<NetworkRun, 7> kRuns{{
    {"address-table", nullptr, true, false, false},
    {"net-start", nullptr, false, true, false},
    {"restart", nullptr, false, false, true},
    {"bridge-on", "SN", false, false, false},
    {"bridge-off", nullptr, false, false, false},
    {"leave", "SN", false, false, false},
    {"search", "MAC", false, false, false},
}};

// Null for a name outside the table, which is no error in itself: other runs are parsed elsewhere.
const NetworkRun* findRun(const QString& name) {
    for (const NetworkRun& run : kRuns)
        if (name == QLatin1String(run.name)) return &run;
    return nullptr;
}

QString onlyWith(const char* option, const char* run) {
    return QStringLiteral("--%1 действует только с --run %2")
        .arg(QLatin1String(option), QLatin1String(run));
}
} // namespace

void AddNetworkRunOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("out"),
         QStringLiteral("address-table: write the table to FILE; survey: save the records to "
                        "FILE (required); read-meters, readings-export: write the readings to "
                        "FILE.csv."),
         QStringLiteral("FILE")},
        {QStringLiteral("auto"), QStringLiteral("net-start: form the network automatically.")},
        {QStringLiteral("keep"), QStringLiteral("restart: keep the current network state.")},
        {QStringLiteral("clear"), QStringLiteral("restart: clear the current network state.")},
    });
}

// An empty result means the line is acceptable. Fields may have been filled before a refusal, so
// use them only after success.
QString ParseNetworkRunOptions(const QCommandLineParser& parser, const QString& run,
                               NetworkRunOptions& options) {
    const NetworkRun* known = findRun(run);
    options.out = parser.value(QStringLiteral("out"));
    options.autoStart = parser.isSet(QStringLiteral("auto"));
    const bool keep = parser.isSet(QStringLiteral("keep"));
    const bool clear = parser.isSet(QStringLiteral("clear"));
    // Stays unset when neither option is given. With both it becomes true, but that line is
    // refused below whatever the run.
    if (keep || clear) options.keepState = keep;
    // The survey, a run of its own, reads --out too.
    const bool othersOut = run == u"survey" || run == u"read-meters" || run == u"readings-export";
    if (parser.isSet(QStringLiteral("out")) && !(known && known->out) && !othersOut)
        return QStringLiteral("--out действует только с --run address-table, survey, read-meters "
                              "или readings-export");
    // For example, "--run restart --auto" ends here with the message that --auto belongs to
    // net-start.
    if (options.autoStart && !(known && known->autoStart)) return onlyWith("auto", "net-start");
    if ((keep || clear) && !(known && known->keepOrClear))
        return onlyWith(keep ? "keep" : "clear", "restart");
    if (!known) return {};
    if (known->out && options.out.isEmpty())
        return QStringLiteral("--run address-table: не задан файл (--out FILE)");
    // Equal flags mean both or neither; restart needs exactly one of them, so there is no silent
    // default.
    if (known->keepOrClear && keep == clear)
        return QStringLiteral("--run restart: задайте одно из --keep и --clear");
    const QStringList arguments = parser.positionalArguments();
    const int wanted = known->argument ? 1 : 0;
    // Runs without an argument refuse extra words instead of ignoring them, so "--run bridge-off
    // 123" fails rather than seeming to pick a router.
    if (arguments.size() != wanted)
        return known->argument
                   ? QStringLiteral("--run %1: задайте %2").arg(run, QLatin1String(known->argument))
                   : QStringLiteral("--run %1: лишние аргументы: %2")
                         .arg(run, arguments.join(u' '));
    if (!wanted) return {};
    options.target = arguments.first();
    // The argument's name in the table selects its format check, so these literals must match the
    // table's spelling.
    if (QLatin1String(known->argument) == u"SN" && !IsSerialNumberText(options.target))
        return QStringLiteral("--run %1: «%2» не серийный номер (ожидается до 9 десятичных цифр)")
            .arg(run, options.target);
    if (QLatin1String(known->argument) == u"MAC" && !EightBytesFromText(options.target))
        return QStringLiteral("--run %1: «%2» не MAC-адрес (ожидается \"0x 00 12 4B 00 00 00 01 "
                              "02\" или 16 шестнадцатеричных цифр)")
            .arg(run, options.target);
    return {};
}
