#pragma once

#include "shell/runs/ConfigWriteOptions.h"
#include "shell/runs/NetworkRunOptions.h"
#include "shell/runs/ReadingsRuns.h"
#include "shell/runs/SurveyRun.h"

#include <QString>
#include <QStringList>
#include <optional>

struct Settings;

// What the command line asks of this run. Options override the stored settings for this run
// only.
struct CommandLine {
    bool headless = false;
    QString settingsDir;
    QString table;
    QString traceDir;
    std::optional<QString> bind;
    std::optional<QString> allow;
    std::optional<QString> maxClients;
    std::optional<int> link; // 0 com, 1 tcp
    QString com;
    std::optional<int> tcpPort;
    std::optional<int> tcp2Port;
    std::optional<int> modbusPort;  // 0: no Modbus TCP gateway
    std::optional<int> webPort; // 0: no web listener (nor /metrics)
    QString webCertificate;
    QString webKey;
    bool webOpenReads = false;
    QString webUsers;
    std::optional<QString> mqtt;    // the broker's URL; empty: no publishing
    bool noNetStart = false;
    bool transparent = false;
    std::optional<bool> onePerModem; // as the settings say unless given
    bool poll = false;               // read the meters by their register maps
    bool start = false;              // the window presses "Старт" as soon as it opens
    QString run;                     // an operation the headless service runs once the link is up
    QStringList arguments;           // the positional ones: IN and OUT of --run convert-table
    QString firmware;                // --run flash: the image to load
    bool enterBootloader = false;    // --run flash: switch the modem into its boot loader first
    ConfigWriteOptions configWrite;
    NetworkRunOptions networkRun;
    SurveyRunOptions survey; // --out, --no-table-read, --map of --run survey
    ReadingsRunOptions readings;
    bool help = false;
    QString helpText;
    QString error; // in the user's language; empty when the line is good

    void applyTo(Settings& settings) const;
};

CommandLine ParseCommandLine(const QStringList& arguments);
