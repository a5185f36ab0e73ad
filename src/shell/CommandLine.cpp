/*
 * Turns the program's arguments into a CommandLine and later lays that over the stored settings.
 * ParseCommandLine() declares the options, parses them, composes the help text and checks single
 * values; only when no error has come up does runOptions(), and through it surveyOptions(), check
 * how the options fit the chosen operation. Problems travel as text, an empty string meaning none,
 * and nothing here prints or exits. applyTo() writes what was given and leaves other settings as
 * they were stored.
 */
#include "shell/CommandLine.h"

#include "base/Settings.h"
#include "bridge/AccessPolicy.h"
#include "link/RemoteAddress.h"
#include "link/SerialSettings.h"
#include "mqtt/MqttConfig.h"
#include "shell/runs/RunOperations.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {
// Returns nothing both when the option is absent and when its value is bad; only the second case
// sets error, so a caller has to look at error as well. In the other cases error is left as it
// was, which lets several calls share it. Both "80a" and 70000 are refused, and 0 passes only
// where lowest is 0.
std::optional<int> portOption(const QCommandLineParser& parser, const QString& name, QString& error,
                              int lowest = 1) {
    if (!parser.isSet(name)) return std::nullopt;
    bool ok = false;
    const int port = parser.value(name).toInt(&ok);
    if (!ok || port < lowest || port > 65535) {
        error =
            QStringLiteral("Недопустимый номер порта для --%1: %2").arg(name, parser.value(name));
        return std::nullopt;
    }
    return port;
}

// Text wrapped to the terminal's usual 80 columns, each line after the first indented.
QString wrapped(const QString& text, qsizetype indent, qsizetype width = 79) {
    QString out;
    // The caller has already written the first line up to the indent, so counting starts there. A
    // column equal to the indent means that the line has no word yet.
    qsizetype column = indent;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 stands for the space before the word. With a width of 79, a ten-letter word still
        // fits after column 68 (68 + 1 + 10 = 79), but after column 69 it moves to the next line.
        // A word longer than a whole line is never split: on an empty line the first test fails
        // and the word is written as it is.
        if (column > indent && column + 1 + word.size() > width) {
            out += u'\n' + QString(indent, u' ');
            column = indent;
        } else if (column > indent) {
            out += u' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

QString runCall(const RunOperationRow& row) {
    const QString name = QLatin1String(row.name);
    // The arguments must be a C string and not null, because its first character is read to tell
    // whether it is empty.
    return *row.arguments ? name + u' ' + QLatin1String(row.arguments) : name;
}

// The usage lines: the window, the service, and each operation's positional form.
QString usageText() {
    QString text = QStringLiteral("Usage: rf-daemon [options]\n"
                                  "       rf-daemon --headless [options]\n"
                                  "       rf-daemon --headless --run NAME [options]\n");
    // Operations without positional arguments are covered by the general --run NAME line above, so
    // they get no line of their own.
    for (const RunOperationRow& row : RunOperations())
        if (*row.arguments)
            text += QStringLiteral("       rf-daemon --headless --run %1 [options] %2\n")
                        .arg(QLatin1String(row.name), QLatin1String(row.arguments));
    return text;
}

// What follows the options: every operation with its arguments, then the exit codes.
QString operationsText() {
    qsizetype column = 0;
    for (const RunOperationRow& row : RunOperations())
        column = std::max(column, runCall(row).size());
    // Two columns for the leading spaces and two for the gap before the summary. If the longest
    // call has 20 characters, the summaries start at column 24, and wrapped() indents their
    // further lines by the same 24.
    column += 4;
    QString text = QStringLiteral("\nOperations (--headless --run NAME):\n");
    for (const RunOperationRow& row : RunOperations())
        text += (QStringLiteral("  ") + runCall(row)).leftJustified(column) +
                wrapped(QLatin1String(row.summary) + u'.', column) + u'\n';
    const std::pair<int, const char*> codes[] = {
        {run_exit::kSuccess,
         "the operation succeeded, or the service was stopped by SIGINT or SIGTERM"},
        {run_exit::kFailure,
         "a request timed out or was refused; the service: a client port could not be bound, or "
         "the link stopped by itself"},
        {run_exit::kBadOptions,
         "bad options, or the settings folder cannot be made; an operation: refused before "
         "anything was sent"},
    };
    text += QStringLiteral("\nExit codes:\n");
    // The indent of 7 is two spaces, a one-digit code and four spaces. A code of two digits would
    // put the wrapped lines out of step with the first.
    for (const auto& [code, meaning] : codes)
        text += QStringLiteral("  %1    ").arg(code) + wrapped(QLatin1String(meaning), 7) + u'\n';
    return text;
}

// The options of --run survey besides --out, which it shares with address-table.
QList<QCommandLineOption> surveyOptionList() {
    // These are registered whatever the operation, since the parser must know them before --run is
    // looked at. surveyOptions() refuses them where they do not belong.
    return {
        {QStringLiteral("no-table-read"),
         QStringLiteral("survey: survey the address table as it is, without reading it from the "
                        "coordinator first.")},
        {QStringLiteral("map"),
         QStringLiteral("survey: also draw the network map to FILE.svg or "
                        "FILE.png; survey-diff: draw the comparison."),
         QStringLiteral("FILE")},
        {QStringLiteral("compare"),
         QStringLiteral("survey: compare the new survey with the previous stored one or with "
                        "the stored survey ID and print the differences."),
         QStringLiteral("previous|ID")},
        {QStringLiteral("diff-out"),
         QStringLiteral("survey --compare, survey-diff: write the differences to FILE.csv."),
         QStringLiteral("FILE")},
    };
}

// Fills line.survey and returns the first broken rule, or an empty string. It needs line.run to be
// set already. The fields are filled for other operations too, because that is how an option given
// with the wrong operation is noticed.
QString surveyOptions(const QCommandLineParser& parser, CommandLine& line) {
    SurveyRunOptions& o = line.survey;
    const bool surveying = line.run == u"survey";
    const bool diffing = line.run == u"survey-diff";
    // Copied only for survey, since --out given with another operation is not this function's to
    // judge.
    if (surveying) o.out = parser.value(QStringLiteral("out"));
    o.noTableRead = parser.isSet(QStringLiteral("no-table-read"));
    o.map = parser.value(QStringLiteral("map"));
    o.compare = parser.value(QStringLiteral("compare"));
    o.diffOut = parser.value(QStringLiteral("diff-out"));
    // The positional arguments are survey numbers only for survey-diff; only their count is
    // checked here, further down.
    if (diffing) o.diffIds = parser.positionalArguments();
    if (o.noTableRead && !surveying)
        return QStringLiteral("--no-table-read действует только с --run survey");
    if (!o.map.isEmpty() && !surveying && !diffing)
        return QStringLiteral("--map действует только с --run survey или --run survey-diff");
    if (!o.compare.isEmpty() && !surveying)
        return QStringLiteral("--compare действует только с --run survey");
    // A survey has differences to write only when it is compared with something. The check above
    // has already tied --compare to survey, so a nonempty compare is enough here.
    if (!o.diffOut.isEmpty() && !diffing && o.compare.isEmpty())
        return QStringLiteral("--diff-out действует только с --run survey --compare или "
                              "--run survey-diff");
    if (diffing && o.diffIds.size() != 2)
        return QStringLiteral("--run survey-diff: укажите два номера обзоров, например "
                              "survey-diff 3 5");
    if (surveying && o.out.isEmpty()) return QStringLiteral("--run survey: не задан файл --out");
    // The suffix is compared in lower case, so plan.SVG is accepted. A name without a suffix gives
    // an empty one and is refused.
    const QString suffix = QFileInfo(o.map).suffix().toLower();
    if (!o.map.isEmpty() && suffix != u"svg" && suffix != u"png")
        return QStringLiteral("Недопустимый файл для --map: %1 (ожидается .svg или .png)")
            .arg(o.map);
    return {};
}

// --run and the options of the run operations.
QString runOptions(const QCommandLineParser& parser, CommandLine& line) {
    // Stored first because the checks below, here and in surveyOptions(), compare against it.
    line.run = parser.value(QStringLiteral("run"));
    // Each of these three fills its own part of line and returns an error text; the first that is
    // not empty ends the checks.
    if (QString error = ParseConfigWriteOptions(parser, line.configWrite); !error.isEmpty())
        return error;
    if (QString error = ParseNetworkRunOptions(parser, line.run, line.networkRun); !error.isEmpty())
        return error;
    if (QString error = ParseReadingsRunOptions(parser, line.run, line.readings); !error.isEmpty())
        return error;
    // Asks whether the option was given and not whether the name is empty, so --run with an empty
    // value is looked up like any other name.
    if (parser.isSet(QStringLiteral("run"))) {
        if (!FindRunOperation(line.run))
            return QStringLiteral("Неизвестная операция для --run: %1").arg(line.run);
        if (!line.headless) return QStringLiteral("--run действует только вместе с --headless");
    }
    // The rule holds in both directions: settings to write are refused without write-config, and
    // write-config is refused when there is nothing to write.
    const bool writing = line.run == u"write-config";
    if (line.configWrite.any() && !writing)
        return QStringLiteral("Параметры записи настроек действуют только с --run write-config");
    if (writing && !line.configWrite.any())
        return QStringLiteral("--run write-config: не задано ни одной настройки для записи "
                              "(--alias, --pan, --channels, --rs, --indicators, --rs485, --apply)");
    return surveyOptions(parser, line);
}
} // namespace

// The arguments must begin with the program's own name, which the Qt parser skips. The caller has
// to look at both error and help in the result: the checks go on after help is set, so both can be
// present.
CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "RF демон: bridges TCP clients to the meters behind a 2.4 GHz modem network."));
    // An entry with a value name takes a value; one without is a flag, read with isSet(). The
    // names are repeated as strings further down, so renaming an option means changing it in both
    // places. web-port and metrics-port are two names of one option, and asking for the first also
    // finds the second.
    parser.addOptions({
        {QStringLiteral("headless"),
         QStringLiteral("Run without a window: start the link, print the log to standard output, "
                        "stop on SIGINT or SIGTERM.")},
        {QStringLiteral("settings-dir"), QStringLiteral("Read and write the settings in DIR."),
         QStringLiteral("DIR")},
        {QStringLiteral("table"),
         QStringLiteral("Load the device table from FILE (.xls, .xlsx or .csv)."),
         QStringLiteral("FILE")},
        {QStringLiteral("link"),
         QStringLiteral(
             "Coordinator link: com (serial port) or tcp (it connects to the secondary port)."),
         QStringLiteral("com|tcp")},
        {QStringLiteral("com"),
         QStringLiteral("Serial port: a device path such as /dev/ttyUSB0, or a number 1 to 99 "
                        "(COM1..COM99, on Linux /dev/ttyS0..ttyS98); or a serial device "
                        "server's port: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT (with port "
                        "control)."),
         QStringLiteral("PORT")},
        {QStringLiteral("tcp-port"), QStringLiteral("Port for application clients (default 1024)."),
         QStringLiteral("N")},
        {QStringLiteral("tcp2-port"),
         QStringLiteral("Port the coordinator connects to with the tcp link (default 1025)."),
         QStringLiteral("N")},
        {QStringLiteral("modbus-port"),
         QStringLiteral("Port of the Modbus TCP gateway (default 1502; 0 turns it off)."),
         QStringLiteral("N")},
        {{QStringLiteral("web-port"), QStringLiteral("metrics-port")},
         QStringLiteral("Serve the web interface, its JSON API and the figures for Prometheus "
                        "(/metrics) at http://ADDR:N/ (default: off)."),
         QStringLiteral("N")},
        {QStringLiteral("web-cert"),
         QStringLiteral(
             "Serve the web port over HTTPS with this PEM certificate (with --web-key)."),
         QStringLiteral("FILE")},
        {QStringLiteral("web-key"), QStringLiteral("The PEM private key of --web-cert."),
         QStringLiteral("FILE")},
        {QStringLiteral("web-open-reads"),
         QStringLiteral("Let the web pages and the API's reads in without a login (operations "
                        "still need one).")},
        {QStringLiteral("web-users"),
         QStringLiteral("The web interface's users file (default: web-users in the settings "
                        "folder); --run add-web-user NAME adds one."),
         QStringLiteral("FILE")},
        {QStringLiteral("mqtt"),
         QStringLiteral("Publish events, health, surveys and the link state to the MQTT broker "
                        "at URL: mqtt://HOST[:1883] or mqtts://HOST[:8883] (user name and "
                        "password only from the file of the setting MqttCredentialsFile)."),
         QStringLiteral("URL")},
        {QStringLiteral("bind"),
         QStringLiteral("Listen on this address only (for example 127.0.0.1); default: every "
                        "IPv4 address."),
         QStringLiteral("ADDR")},
        {QStringLiteral("allow"),
         QStringLiteral("Admit application clients only from these addresses or networks, "
                        "separated by commas (for example 127.0.0.1,192.168.1.0/24)."),
         QStringLiteral("LIST")},
        {QStringLiteral("max-clients"),
         QStringLiteral("Admit at most N application clients at once (default 64)."),
         QStringLiteral("N")},
        {QStringLiteral("trace-dir"),
         QStringLiteral("Also write every log line into DIR, one file a day (kept 14 days, "
                        "500 MB in all)."),
         QStringLiteral("DIR")},
        {QStringLiteral("no-net-start"),
         QStringLiteral("Do not send the network-forming command at start.")},
        {QStringLiteral("transparent"),
         QStringLiteral("Relay raw bytes in both directions (transparent mode).")},
        {QStringLiteral("poll"),
         QStringLiteral("Read every meter whose type has a register map, each group on its "
                        "interval, and publish the readings (setting Polling).")},
        {QStringLiteral("one-per-modem"),
         QStringLiteral("Send a modem its next request only after it answered the last one "
                        "(or the reply timeout and the wait for a late reply ran out); the "
                        "default unless the settings say otherwise.")},
        {QStringLiteral("several-per-modem"),
         QStringLiteral("Send a modem requests without waiting for its replies; replies are "
                        "matched by order, so a lost reply can answer the next request.")},
        {QStringLiteral("start"),
         QStringLiteral("With the window: start the link as soon as the window opens.")},
        {QStringLiteral("firmware"),
         QStringLiteral("--run flash: the firmware image (.bin, at most 512 KiB)."),
         QStringLiteral("FILE")},
        {QStringLiteral("enter-bootloader"),
         QStringLiteral("--run flash: first switch the modem into its boot loader, as the button "
                        "\"Перевод в режим обновления ПО\" does.")},
    });
    parser.addOption({QStringLiteral("run"),
                      QStringLiteral("With --headless: run one operation and exit (see "
                                     "Operations)."),
                      QStringLiteral("NAME")});
    // The operations bring their own option lists. They have to be registered before parse(),
    // which fails on an option it does not know.
    parser.addOptions(ConfigWriteOptionList());
    AddNetworkRunOptions(parser);
    AddReadingsRunOptions(parser);
    parser.addOptions(surveyOptionList());
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    CommandLine line;
    // parse() only reports a failure, where process() would print a message and end the program.
    // After a failure the result carries the error and no help text.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    line.help = parser.isSet(helpOption);
    // The usage lines are ours: the parser runs before the application object exists, so it
    // cannot name the program, and it knows no operations.
    const QString options = parser.helpText();
    // Drops the parser's own usage line, which is everything up to the first line break. If there
    // were no break, indexOf() would give -1 and mid(0) would keep the whole text.
    line.helpText =
        usageText() + u'\n' + options.mid(options.indexOf(u'\n') + 1) + operationsText();
    // The version travels as help text, so the caller needs no separate case for it. It replaces
    // the help when both options are given.
    if (parser.isSet(versionOption)) {
        line.help = true;
        line.helpText = QStringLiteral("rf-daemon " RF_VERSION "\n");
    }
    line.headless = parser.isSet(QStringLiteral("headless"));
    line.settingsDir = parser.value(QStringLiteral("settings-dir"));
    line.table = parser.value(QStringLiteral("table"));
    line.traceDir = parser.value(QStringLiteral("trace-dir"));
    // Each name is paired with the member it fills. An option given with an empty value is stored
    // as an empty string, which is not the same as absent: applyTo() writes the first and skips
    // the second.
    for (auto [name, field] :
         {std::pair{"bind", &CommandLine::bind}, std::pair{"allow", &CommandLine::allow},
          std::pair{"max-clients", &CommandLine::maxClients}})
        if (parser.isSet(QLatin1String(name))) line.*field = parser.value(QLatin1String(name));
    // The three are checked together because ParseAccessPolicy() takes a whole policy. Options not
    // given are filled with an empty string or the default limit, not with the stored settings, so
    // this judges the command line alone.
    if (line.bind || line.allow || line.maxClients) {
        const Settings defaults;
        QString why;
        if (!ParseAccessPolicy(line.bind.value_or(QString()), line.allow.value_or(QString()),
                               line.maxClients.value_or(defaults.MaxClients), &why))
            line.error = why;
    }
    line.com = parser.value(QStringLiteral("com"));
    // A remote address goes through its own parser, and a number has to lie between kFirstCom and
    // kLastCom. Text for which ComNumber() gives no number is passed on as it is; whether such a
    // device exists is not tested here.
    if (QString why; IsRemotePortSetting(line.com) && !ParseRemoteAddress(line.com, &why))
        line.error = QStringLiteral("--com: ") + why;
    else if (const std::optional<int> number = ComNumber(line.com);
             number && (*number < kFirstCom || *number > kLastCom))
        line.error = QStringLiteral("Недопустимый номер ком-порта для --com: %1 (ожидается 1-99 "
                                    "или путь устройства, например /dev/ttyUSB0)")
                         .arg(line.com);
    line.noNetStart = parser.isSet(QStringLiteral("no-net-start"));
    line.transparent = parser.isSet(QStringLiteral("transparent"));
    line.start = parser.isSet(QStringLiteral("start"));
    line.poll = parser.isSet(QStringLiteral("poll"));
    // With neither option onePerModem stays unset and the stored setting holds. With both,
    // several-per-modem wins because it is assigned last.
    if (parser.isSet(QStringLiteral("one-per-modem"))) line.onePerModem = true;
    if (parser.isSet(QStringLiteral("several-per-modem"))) line.onePerModem = false;
    line.firmware = parser.value(QStringLiteral("firmware"));
    line.enterBootloader = parser.isSet(QStringLiteral("enter-bootloader"));
    if (parser.isSet(QStringLiteral("link"))) {
        // Lower case first, so that TCP and tcp mean the same. The 0 and 1 below go unchanged into
        // the setting rgComTCP.
        const QString kind = parser.value(QStringLiteral("link")).toLower();
        if (kind == QLatin1String("com"))
            line.link = 0;
        else if (kind == QLatin1String("tcp"))
            line.link = 1;
        else
            line.error =
                QStringLiteral("Недопустимый вид связи для --link: %1 (ожидается com или tcp)")
                    .arg(kind);
    }
    // The calls share line.error, so if several ports are bad, the message names the last of them.
    // Only the Modbus and web ports pass 0 as the lowest value.
    line.tcpPort = portOption(parser, QStringLiteral("tcp-port"), line.error);
    line.tcp2Port = portOption(parser, QStringLiteral("tcp2-port"), line.error);
    line.modbusPort = portOption(parser, QStringLiteral("modbus-port"), line.error, 0);
    line.webPort = portOption(parser, QStringLiteral("web-port"), line.error, 0);
    line.webCertificate = parser.value(QStringLiteral("web-cert"));
    line.webKey = parser.value(QStringLiteral("web-key"));
    line.webOpenReads = parser.isSet(QStringLiteral("web-open-reads"));
    line.webUsers = parser.value(QStringLiteral("web-users"));
    if (parser.isSet(QStringLiteral("mqtt"))) {
        line.mqtt = parser.value(QStringLiteral("mqtt")).trimmed();
        QString why;
        // An empty URL is accepted and kept, so applyTo() replaces the stored one with it. A bad
        // URL is reported only if no earlier check has failed.
        if (!line.mqtt->isEmpty() && !ParseMqttUrl(*line.mqtt, &why) && line.error.isEmpty())
            line.error = QStringLiteral("--mqtt: ") + why;
    }
    line.arguments = parser.positionalArguments();
    // Comes last because it reads line.headless, and is skipped after an error, so a message from
    // the checks above is not overwritten.
    if (line.error.isEmpty()) line.error = runOptions(parser, line);
    return line;
}

// Plain strings count as absent when empty, optional ones only when unset: an empty --bind clears
// BindAddress, while an empty --table leaves stablepath alone. Members such as headless, start and
// transparent are not written to the settings here.
void CommandLine::applyTo(Settings& settings) const {
    if (link) settings.rgComTCP = *link;
    if (!com.isEmpty()) settings.dBCComN = com;
    if (tcpPort) settings.dBCTCP = *tcpPort;
    if (tcp2Port) settings.dTCP2 = *tcp2Port;
    // Tests whether a port was given, not whether it is nonzero, so --modbus-port 0 does reach the
    // setting and turns the gateway off.
    if (modbusPort) settings.ModbusTcpPort = *modbusPort;
    if (webPort) settings.WebPort = *webPort;
    if (!webCertificate.isEmpty()) settings.WebCertificate = webCertificate;
    if (!webKey.isEmpty()) settings.WebKey = webKey;
    // A flag can only switch the setting on; leaving it out keeps the stored value.
    if (webOpenReads) settings.WebOpenReads = true;
    if (!webUsers.isEmpty()) settings.WebUsersFile = webUsers;
    if (mqtt) settings.MqttUrl = *mqtt;
    if (!table.isEmpty()) settings.stablepath = table;
    if (!traceDir.isEmpty()) settings.TraceDir = traceDir;
    if (bind) settings.BindAddress = *bind;
    if (allow) settings.AllowedClients = *allow;
    if (maxClients) settings.MaxClients = *maxClients;
    // A single operation sends only what it is about; --run net-start forms the network itself.
    if (noNetStart || !run.isEmpty()) settings.cbNetStart = false;
    // Here the option can also switch the setting off, because onePerModem holds true, false or
    // nothing.
    if (onePerModem) settings.cbOnePerModem = *onePerModem;
    if (poll) settings.Polling = true;
}
