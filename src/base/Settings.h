#pragma once

#include <QByteArray>
#include <QString>
#include <array>

inline constexpr int kMaxReplyTimeout = 3600; // seconds
inline constexpr int kMaxModbusInFlight = 10000;
inline constexpr int kMaxIdleTimeout = 24 * 3600; // seconds
// Designed widths of the device table's columns tcSN to tcIndicator.
inline constexpr std::array<int, 6> kTableColumnWidths{252, 158, 240, 158, 130, 78};

// The user's settings, with the defaults a first run starts from.
struct Settings {
    QString dBCComN = QStringLiteral("1"); // port number 1 to 99, or a device path
    QString beComSpeed = QStringLiteral("19200");
    QString beData = QStringLiteral("8");
    QString beParitybit = QStringLiteral("none");
    QString beStopB = QStringLiteral("1");
    int dBCTCP = 1024; // primary TCP port
    int dTCP2 = 1025;  // secondary TCP port
    int rgComTCP = 0;  // 0 = "Com", 1 = "TCP"
    bool cbNetStart = true;
    // Several clients, one network: how long a request waits for its reply (seconds), and
    // whether a modem gets its next request only once the last one is answered or timed out.
    int eReplyTimeout = 10;
    bool cbOnePerModem = true;
    // The Modbus TCP gateway's port (0: off), and how many requests one of its connections may
    // have in flight.
    int ModbusTcpPort = 1502;
    int ModbusTcpInFlight = 32;
    // Seconds a client connection may stay without a read or a send (0: for ever): the primary
    // port keeps its clients, the gateway frees the slots of masters that went quiet.
    int ClientIdleTimeout = 0;
    int ModbusTcpIdleTimeout = 300;
    int HttpIdleTimeout = 30; // seconds without a whole request before an HTTP connection closes
    // Widths of the parameter list's two columns; empty until the user's first run ends, so
    // the list first fits its texts.
    QString Col1Size;
    QString Col2Size;
    QString stablepath;                         // device table path
    QString CsvSeparator = QStringLiteral(";"); // a saved .csv table's: ";", "," or "tab"
    QString eDevAlias = QStringLiteral("0x 00 00 00 00 00 00 00 00"); // modem name being edited
    int RzSizePanel1 = 220;                                           // bottom panel height
    int LogMaxLines = 100000; // lines the window's log keeps, the oldest going first
    int LogQueueKB = 8192;    // log bytes left waiting by a slow reader; more are dropped
    QString BindAddress;      // servers listen here; empty: every IPv4 address
    QString AllowedClients;   // addresses or networks the primary server admits; empty: all
    QString MaxClients = QStringLiteral("64"); // open client connections at most
    int ComRetryMs = 3000;    // a vanished serial device is looked for again this often
    int ComQueueLimit = 1000; // records for the coordinator kept while it cannot take them
    QString TraceDir;         // every log line also into a file a day here; empty: none
    int TraceKeepDays = 14;
    int TraceMaxMB = 500;          // all trace files together
    // The web listener: /metrics, the JSON API and the pages; 0: off. Read from the older key
    // MetricsPort when the file has no WebPort.
    int WebPort = 0;
    QString WebCertificate; // PEM files; both set: HTTPS only
    QString WebKey;
    bool WebOpenReads = false; // pages and reads without a login (operations always need one)
    QString WebUsersFile;      // "name:hash" lines; empty: web-users in the settings folder
    int StatsUnstablePercent = 10; // a modem timing out more than this share of requests
    int StatsSilentRequests = 5;   // a modem timing out this many requests in a row
    // Publishing to an MQTT broker: mqtt://host:1883 or mqtts://host:8883; empty: off. The site
    // defaults to the host name, the topic prefix to rfdaemon/<site>; user name and password
    // come only from the credentials file; an empty CA file means the system's CA store.
    QString MqttUrl;
    QString MqttSite;
    QString MqttPrefix;
    QString MqttCredentialsFile;
    QString MqttCaFile;
    int MqttOutboxLimit = 10000; // messages kept while the broker is away
    int SurveyLqThreshold = 30;  // survey comparisons report link quality moves beyond this
    // Reading the meters by their register maps: off by default, since it adds radio traffic.
    bool Polling = false;
    int PollInFlight = 4;      // poll requests out at once over the whole network
    int ReadingsKeepDays = 35; // stored readings older than this go
    // Widths of the device table's columns tcSN to tcIndicator.
    std::array<int, 6> tableColumnWidths = kTableColumnWidths;
    // Guard bytes the modem expects in the enter-bootloader request.
    QByteArray BootPattern = QByteArray::fromHex("A55A");
    // The two guard bytes the modem expects in the process-status request.
    QByteArray FuncStatusPattern = QByteArray::fromHex("5AA5");
};
