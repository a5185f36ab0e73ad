/*
 * Turns the command line into SimOptions, or into a help or version text, or into an error
 * message. ParseOptions declares the options, parses, answers help and version, and then fills the
 * result step by step, leaving at the first problem. The order matters: the seed is needed to
 * generate a network, and the faults are written into the nodes of the network that was generated
 * or loaded, so they come last. The small parsers ahead of it write their outputs only on success.
 */
#include "SimOptions.h"

#include "GeneratedNetwork.h"

#include <QCommandLineParser>
#include <QFile>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function where it is used;
// inside sim that declaration would name a function of the namespace and not the resource's global
// one.
static void initSimResources() {
    Q_INIT_RESOURCE(scenarios);
}

namespace sim {

namespace {
// The help prints this above the option list, with line breaks and quotes as they stand here. It
// is converted as Latin-1, so keep it to ASCII. Ranges and defaults named in the text are not tied
// to the code and have to be changed along with it.
const char kDescription[] = R"(Simulated coordinator modem and its routers for the RF daemon.

Link: exactly one of --pty (the program opens PATH as its serial port) or --connect
(the simulator dials the program's secondary TCP port, default 1025, and redials when dropped).
With --write-table and no link the simulator writes the device table and exits.

The default scenario (built in; its text is sim/scenarios/default.json) is a formed network:
coordinator 100000000 (PAN ID 1B50, channels 11-26), routers 200000001 to 200000004 one hop
away, 200000005 (behind 200000001) and 200000006 (behind 200000002) two hops away. Router
20000000N has the alias 00 00 00 00 00 00 01 0N and a Modbus meter with slave address N.
The built-in scenario "faults" (sim/scenarios/faults.json) has one healthy router, 200000001,
and routers 300000001 to 300000006 that are silent, refuse (nak=1), corrupt the check byte,
break the end marker, answer 3 s late and split their frames, in that order.

--routers N generates a formed mesh instead of a scenario file: coordinator 100000000 and
routers 200000001 to 2NNNNNNNN scattered over a plane (--seed picks the layout), each hearing
the nodes within radio range with a link quality that falls with distance and reporting at most
16 neighbours; parents form a tree over several hops. Router number K has the meter address K
in the device table that --write-table writes, and Modbus slave address (K-1) % 247 + 1.

Faults (--fault TARGET:KEY[=VALUE], repeatable; TARGET is "coordinator", "routers" (every
router) or a router's serial number; the same keys work in a scenario's "faults" object):
  silent           never answers
  late=MS          answers MS milliseconds late
  corrupt-check    wrong check byte in every frame
  break-end        wrong end marker in every frame
  split            every frame in random pieces, written 5 ms apart (see --seed)
  nak=N            every N-th request refused (coordinator: state error 41; boot loader: 00 33)
  nak-first=N      the first N requests refused (a router that fails its first attempts)
  drop=PERCENT     that share of the meter's replies is lost on the radio (see --seed)
  late-share=PERCENT:MS  that share of the meter's replies comes MS milliseconds late
  boot-status=HEX  the boot loader's GET_STATUS answer
  boot-mute-at=N   the boot loader never answers SEND_DATA for image offset N
  boot-nak-at=N    the boot loader refuses the first SEND_DATA for image offset N
  boot-fail-at=N   writing image offset N fails (status 0x44 COMMAND_RET_FLASH_FAIL))";

bool parseHostPort(const QString& text, QString* host, quint16* port) {
    // The last colon separates the port, so a host may contain colons itself: "::1:502" gives the
    // host "::1" and the port 502.
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    // A colon at position 0 would mean an empty host, so ":502" is refused just like a text
    // without a colon.
    const uint p = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    // Port 0 is refused here because this is an address to connect to; the listening port is read
    // with parseCount, which can admit 0.
    if (!ok || p == 0 || p > 65535) return false;
    *host = text.left(colon);
    *port = quint16(p);
    return true;
}

bool parsePattern(const QString& text, QByteArray* out) {
    // fromHex passes over characters that are not digits, so the text is compared with the bytes
    // written back: "5AAG" yields 05 AA, which spells "05aa" and is refused, while "5aa5" and
    // "5AA5" both pass.
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    if (text.size() != 4 || bytes.size() != 2 ||
        bytes.toHex().compare(text.toLatin1(), Qt::CaseInsensitive) != 0)
        return false;
    *out = bytes;
    return true;
}

// Both bounds are inclusive and the text is decimal, so "0x10" fails, as do an empty text and a
// number too large for an int.
bool parseCount(const QString& text, int min, int max, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max) return false;
    *out = v;
    return true;
}
} // namespace

QString BuiltInScenario(const QString& name) {
    // Has to run before the lookup, or resources linked in from a static library might not be
    // registered yet.
    initSimResources();
    // The leading colon makes this a path into Qt's resources: "faults" becomes
    // ":/sim/scenarios/faults.json", which QFile opens like a file on disk.
    const QString path = QStringLiteral(":/sim/scenarios/%1.json").arg(name);
    return QFile::exists(path) ? path : QString();
}

// An empty result has two meanings, and the caller tells them apart by the string that was set:
// `text` for help and version, `error` for a failure. Either pointer may be null.
std::optional<SimOptions> ParseOptions(const QStringList& arguments, QString* error,
                                       QString* text) {
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(kDescription));
    // Help and version are declared as ordinary options and tested by hand below, so showing them
    // returns to the caller instead of ending the process.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption scenario(
        QStringLiteral("scenario"),
        QStringLiteral(
            "Network scenario: a JSON file, or a built-in one by name (default, faults)."),
        QStringLiteral("FILE|NAME"));
    const QCommandLineOption pty(
        QStringLiteral("pty"),
        QStringLiteral("Create a pseudo-terminal in raw mode and link its device to PATH."),
        QStringLiteral("PATH"));
    const QCommandLineOption connectTo(
        QStringLiteral("connect"),
        QStringLiteral("Connect to the program's secondary TCP port; reconnect when dropped."),
        QStringLiteral("HOST:PORT"));
    // The port 0 is a real choice here, so the option's absence shows in listenPort staying -1.
    const QCommandLineOption listen(
        QStringLiteral("tcp-listen"),
        QStringLiteral("Serve the coordinator's line as a raw TCP server on 127.0.0.1:PORT, as a "
                       "serial device server does (0: any free port, printed); one connection "
                       "at a time, a newer one taking over."),
        QStringLiteral("PORT"));
    // The defaults named in these descriptions are only text and are not given to the parser. The
    // one in force here is SimOptions::reconnectMs, so a change has to be made in both places.
    const QCommandLineOption reconnect(QStringLiteral("reconnect-ms"),
                                       QStringLiteral("Pause before reconnecting (default 1000)."),
                                       QStringLiteral("MS"));
    const QCommandLineOption verbose(
        {QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral(
            "Log every byte received (RX) and sent (TX) in hexadecimal to standard error."));
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Seed of every random choice (default 1), so runs repeat."),
        QStringLiteral("N"));
    // May be given several times; values() below collects them all, where value() would return
    // only the last.
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Add a fault, see below."),
                                   QStringLiteral("TARGET:KEY[=VALUE]"));
    const QCommandLineOption fragment(
        QStringLiteral("fragment-size"),
        QStringLiteral("Data bytes per router data fragment, 1 to 244 (default 64)."),
        QStringLiteral("N"));
    const QCommandLineOption rows(
        QStringLiteral("table-rows"),
        QStringLiteral("Address-table rows per answer, 1 to 7 (default 7)."), QStringLiteral("N"));
    const QCommandLineOption funcPattern(
        QStringLiteral("func-status-pattern"),
        QStringLiteral(
            "FuncStatusPattern, the guard bytes of the process-status request (default 5AA5)."),
        QStringLiteral("HEX4"));
    const QCommandLineOption bootPattern(
        QStringLiteral("boot-pattern"),
        QStringLiteral("Guard bytes of the enter-bootloader request (default A55A)."),
        QStringLiteral("HEX4"));
    const QCommandLineOption forward(
        QStringLiteral("meter-forward"),
        QStringLiteral("Send every router's meter traffic to a Modbus RTU-over-TCP server instead "
                       "of the built-in meters."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption firmwareOut(
        QStringLiteral("firmware-out"),
        QStringLiteral("Write the image loaded through the boot loader to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral(
            "Charge every byte its time on a line of N bits per second (10 bits a byte); 0 = off."),
        QStringLiteral("N"));
    const QCommandLineOption timeScale(
        QStringLiteral("time-scale"),
        QStringLiteral("Multiply every delay of the scenario (default 1; 0 answers at once)."),
        QStringLiteral("F"));
    const QCommandLineOption routers(
        QStringLiteral("routers"),
        QStringLiteral("Generate a network of N routers instead of a scenario (see below)."),
        QStringLiteral("N"));
    const QCommandLineOption writeTable(
        QStringLiteral("write-table"),
        QStringLiteral("Write the network's device table to FILE, .xls, .xlsx or .csv by its "
                       "extension (the coordinator's row, then every router with its meter "
                       "address)."),
        QStringLiteral("FILE"));
    const QCommandLineOption radioFps(
        QStringLiteral("radio-fps"),
        QStringLiteral("The radio's capacity: frames a second through the coordinator, requests "
                       "and replies together, each waiting its turn (default 0: no limit)."),
        QStringLiteral("N"));
    const QCommandLineOption hopMs(
        QStringLiteral("hop-ms"),
        QStringLiteral("Each hop's delay between the coordinator and a router, each way "
                       "(default 0)."),
        QStringLiteral("MS"));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    // The help lists options in the order they are added, so --tcp-listen comes first. An option
    // must be added before parse(), which otherwise reports it as unknown.
    p.addOptions({listen});
    p.addOptions({help,        version, scenario,  pty,     connectTo,   reconnect,   verbose,
                  seed,        fault,   fragment,  rows,    funcPattern, bootPattern, forward,
                  firmwareOut, baud,    timeScale, routers, writeTable,  radioFps,    hopMs});

    // Lets each check below report and leave in one statement.
    const auto failed = [error](const QString& why) -> std::optional<SimOptions> {
        if (error) *error = why;
        return std::nullopt;
    };
    // parse() only reports a failure, whereas process() would print it and exit. An unknown option
    // is reported even when --help is given as well.
    if (!p.parse(arguments)) return failed(p.errorText());
    // Tested before the values are looked at, so "--help --routers 0" shows the help and no
    // complaint about the count.
    if (p.isSet(help)) {
        if (text) *text = p.helpText();
        return std::nullopt;
    }
    if (p.isSet(version)) {
        // RF_VERSION is joined to its neighbours by the preprocessor and so has to be a string
        // literal.
        if (text) *text = QStringLiteral("rf-modem-sim " RF_VERSION "\n");
        return std::nullopt;
    }
    // The program name does not count as a positional argument, so anything found here is a stray
    // word.
    if (!p.positionalArguments().isEmpty())
        return failed(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());

    SimOptions o;
    QString why;
    // Read ahead of the network, because GenerateNetwork is called with this seed.
    if (p.isSet(seed)) {
        bool ok = false;
        o.settings.seed = p.value(seed).toUInt(&ok);
        if (!ok) return failed(QStringLiteral("--seed expects a whole number"));
    }
    if (p.isSet(routers)) {
        int count = 0;
        // Both options would supply the network, so giving the two together is refused instead of
        // letting one win.
        if (p.isSet(scenario)) return failed(QStringLiteral("give either --scenario or --routers"));
        if (!parseCount(p.value(routers), 1, kMaxGeneratedRouters, &count))
            return failed(QStringLiteral("--routers expects 1 to %1").arg(kMaxGeneratedRouters));
        o.scenario = GenerateNetwork(count, o.settings.seed);
    } else {
        QString scenarioPath = p.isSet(scenario) ? p.value(scenario) : DefaultScenarioPath();
        // A file that exists wins over a built-in scenario of the same name: with a file called
        // "faults" in the working directory, "--scenario faults" loads that file. A name that is
        // neither stays as it is, and LoadScenario reports that it cannot be opened.
        if (!QFile::exists(scenarioPath) && !BuiltInScenario(scenarioPath).isEmpty())
            scenarioPath = BuiltInScenario(scenarioPath);
        const auto loaded = LoadScenario(scenarioPath, &why);
        if (!loaded) return failed(why);
        o.scenario = *loaded;
    }
    // Empty when the option is absent, which the link check below relies on.
    o.tableOut = p.value(writeTable);

    // Counts the links asked for. One is accepted and two or three are refused; none is accepted
    // only with --write-table, where there is a table to write and nothing to serve.
    const int links = int(p.isSet(pty)) + int(p.isSet(connectTo)) + int(p.isSet(listen));
    const bool writeOnly = !o.tableOut.isEmpty() && links == 0;
    if (links != 1 && !writeOnly)
        return failed(QStringLiteral("give exactly one of --pty, --connect and --tcp-listen"));
    o.ptyPath = p.value(pty);
    // The isSet test guards this check and those like it: an absent option has an empty value,
    // which the parsers would refuse. Skipping the call leaves the default in place.
    if (p.isSet(listen) && !parseCount(p.value(listen), 0, 65535, &o.listenPort))
        return failed(QStringLiteral("--tcp-listen expects a port, 0 to 65535"));
    if (p.isSet(connectTo) && !parseHostPort(p.value(connectTo), &o.connectHost, &o.connectPort))
        return failed(QStringLiteral("--connect expects HOST:PORT"));
    if (p.isSet(forward) && !parseHostPort(p.value(forward), &o.forwardHost, &o.forwardPort))
        return failed(QStringLiteral("--meter-forward expects HOST:PORT"));
    // The upper bound is one hour.
    if (p.isSet(reconnect) && !parseCount(p.value(reconnect), 1, 3600000, &o.reconnectMs))
        return failed(QStringLiteral("--reconnect-ms expects 1 to 3600000"));
    o.verbose = p.isSet(verbose);
    if (p.isSet(fragment) && !parseCount(p.value(fragment), 1, 244, &o.settings.fragmentSize))
        return failed(QStringLiteral("--fragment-size expects 1 to 244"));
    if (p.isSet(rows) && !parseCount(p.value(rows), 1, 7, &o.settings.tableRows))
        return failed(QStringLiteral("--table-rows expects 1 to 7"));
    if (p.isSet(funcPattern) && !parsePattern(p.value(funcPattern), &o.settings.funcStatusPattern))
        return failed(QStringLiteral("--func-status-pattern expects 4 hexadecimal digits"));
    if (p.isSet(bootPattern) && !parsePattern(p.value(bootPattern), &o.settings.bootPattern))
        return failed(QStringLiteral("--boot-pattern expects 4 hexadecimal digits"));
    o.settings.firmwareOut = p.value(firmwareOut);
    // 0 is within the range because it turns the timing of the line off.
    if (p.isSet(baud) && !parseCount(p.value(baud), 0, 100000000, &o.baud))
        return failed(QStringLiteral("--baud expects a whole number of bits per second"));
    if (p.isSet(radioFps) && !parseCount(p.value(radioFps), 0, 1000000, &o.settings.radioFps))
        return failed(QStringLiteral("--radio-fps expects a whole number of frames a second"));
    if (p.isSet(hopMs) && !parseCount(p.value(hopMs), 0, 60000, &o.settings.hopMs))
        return failed(QStringLiteral("--hop-ms expects a whole number of milliseconds"));
    // The one setting that takes a fraction, so 0.1 runs the delays at a tenth of their length. 0
    // is allowed and removes them.
    if (p.isSet(timeScale)) {
        bool ok = false;
        o.settings.timeScale = p.value(timeScale).toDouble(&ok);
        if (!ok || o.settings.timeScale < 0 || o.settings.timeScale > 1000)
            return failed(QStringLiteral("--time-scale expects a number from 0 to 1000"));
    }
    // Applied in the order given, on top of the faults that the scenario itself has set.
    for (const QString& f : p.values(fault)) {
        // Only the first colon separates the target, since a value may hold another one:
        // "200000001:late-share=20:3000" splits into the target 200000001, the key late-share and
        // the value 20:3000.
        const qsizetype colon = f.indexOf(u':');
        // Without a colon the position is -1 and left() returns the whole text, which then appears
        // in the error as the unknown node.
        const QString target = f.left(colon);
        const QString setting = colon < 0 ? QString() : f.mid(colon + 1);
        const qsizetype eq = setting.indexOf(u'=');
        const QString key = eq < 0 ? setting : setting.left(eq);
        // A key without "=", such as silent, is passed on with an empty value.
        const QString value = eq < 0 ? QString() : setting.mid(eq + 1);
        // Points into o.scenario. The router list is not changed while these pointers are in use,
        // so they stay valid until the faults are set.
        std::vector<NodeFaults*> nodes;
        if (target == u"coordinator") nodes.push_back(&o.scenario.coordinator.faults);
        // The word "routers" selects every router but not the coordinator, which has to be named
        // by itself.
        for (Router& r : o.scenario.routers)
            if (r.sn == target || target == u"routers") nodes.push_back(&r.faults);
        if (colon < 0 || nodes.empty())
            return failed(QStringLiteral("--fault: no node \"%1\" (use coordinator, routers or a "
                                         "router's serial number)")
                              .arg(target));
        // A refused key or value ends the parsing, and the caller gets no options even if earlier
        // faults were accepted.
        for (NodeFaults* faults : nodes)
            if (!SetFault(*faults, key, value, &why))
                return failed(QStringLiteral("--fault: ") + why);
    }
    return o;
}

} // namespace sim
