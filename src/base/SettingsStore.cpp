// The user's settings as the settings file (INI) stores them. Unreadable values keep their
// defaults.
#include "base/SettingsStore.h"

#include "link/ModemAddress.h"

#include <QRegularExpression>

namespace {
const QStringList kSpeeds{"1200",  "2400",  "4800",  "9600",  "14400",
                          "19200", "38400", "57600", "115200"};

QVariant valueIn(const StoredSettings& stored, const char* key, const QVariant& fallback) {
    QVariant value = stored(QLatin1String(key));
    return value.isValid() ? value : fallback;
}

QString textIn(const StoredSettings& stored, const char* key, const QString& fallback,
               const QStringList& allowed = {}) {
    const QString value = valueIn(stored, key, fallback).toString();
    return allowed.isEmpty() || allowed.contains(value) ? value : fallback;
}

// Two guard bytes written as four hexadecimal digits.
QByteArray patternIn(const StoredSettings& stored, const char* key, const QByteArray& fallback) {
    static const QRegularExpression kFourHexDigits(QStringLiteral("^[0-9A-Fa-f]{4}$"));
    const QString text = textIn(stored, key, {});
    if (!kFourHexDigits.match(text).hasMatch()) return fallback;
    return QByteArray::fromHex(text.toLatin1());
}

int numberIn(const StoredSettings& stored, const char* key, int fallback, int low, int high) {
    bool ok = false;
    const int value = valueIn(stored, key, fallback).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

bool flagIn(const StoredSettings& stored, const char* key, bool fallback) {
    return valueIn(stored, key, fallback).toBool();
}

// Keys of the device table's column widths, tcSN to tcIndicator.
constexpr std::array<const char*, 6> kWidthKeys{"tcSN",       "tcMAC",  "tcAdr",
                                                "tcDevAlias", "tcType", "tcIndicator"};
// The MQTT texts; checked when publishing starts.
constexpr std::array<std::pair<const char*, QString Settings::*>, 5> kMqttTexts{
    {{"MqttUrl", &Settings::MqttUrl},
     {"MqttSite", &Settings::MqttSite},
     {"MqttPrefix", &Settings::MqttPrefix},
     {"MqttCredentialsFile", &Settings::MqttCredentialsFile},
     {"MqttCaFile", &Settings::MqttCaFile}}};
constexpr int kMinColumnWidth = 10;
constexpr int kMaxColumnWidth = 4000;
} // namespace

Settings ReadSettings(const StoredSettings& store) {
    const Settings defaults;
    Settings s;
    s.dBCComN = textIn(store, "dBCComN", defaults.dBCComN);
    s.beComSpeed = textIn(store, "beComSpeed", defaults.beComSpeed, kSpeeds);
    s.beData = textIn(store, "beData", defaults.beData, {"8"});
    s.beParitybit = textIn(store, "beParitybit", defaults.beParitybit, {"none", "even", "odd"});
    s.beStopB = textIn(store, "beStopB", defaults.beStopB, {"1", "2"});
    s.dBCTCP = numberIn(store, "dBCTCP", defaults.dBCTCP, 1, 65535);
    s.dTCP2 = numberIn(store, "dTCP2", defaults.dTCP2, 1, 65535);
    s.ModbusTcpPort = numberIn(store, "ModbusTcpPort", defaults.ModbusTcpPort, 0, 65535);
    s.ModbusTcpInFlight =
        numberIn(store, "ModbusTcpInFlight", defaults.ModbusTcpInFlight, 1, kMaxModbusInFlight);
    s.ClientIdleTimeout =
        numberIn(store, "ClientIdleTimeout", defaults.ClientIdleTimeout, 0, kMaxIdleTimeout);
    s.ModbusTcpIdleTimeout =
        numberIn(store, "ModbusTcpIdleTimeout", defaults.ModbusTcpIdleTimeout, 0, kMaxIdleTimeout);
    s.HttpIdleTimeout =
        numberIn(store, "HttpIdleTimeout", defaults.HttpIdleTimeout, 0, kMaxIdleTimeout);
    s.rgComTCP = numberIn(store, "rgComTCP", defaults.rgComTCP, 0, 1);
    s.cbNetStart = flagIn(store, "cbNetStart", defaults.cbNetStart);
    s.eReplyTimeout = numberIn(store, "eReplyTimeout", defaults.eReplyTimeout, 1, kMaxReplyTimeout);
    s.cbOnePerModem = flagIn(store, "cbOnePerModem", defaults.cbOnePerModem);
    s.Col1Size = textIn(store, "Col1Size", defaults.Col1Size);
    s.Col2Size = textIn(store, "Col2Size", defaults.Col2Size);
    s.stablepath = textIn(store, "stablepath", defaults.stablepath);
    s.CsvSeparator = textIn(store, "CsvSeparator", defaults.CsvSeparator, {";", ",", "tab"});
    s.eDevAlias = textIn(store, "eDevAlias", defaults.eDevAlias);
    if (!s.eDevAlias.isEmpty() && !AliasFromText(s.eDevAlias)) s.eDevAlias = defaults.eDevAlias;
    s.FuncStatusPattern = patternIn(store, "FuncStatusPattern", defaults.FuncStatusPattern);
    s.RzSizePanel1 = numberIn(store, "RzSizePanel1", defaults.RzSizePanel1, 40, 4000);
    s.LogMaxLines = numberIn(store, "LogMaxLines", defaults.LogMaxLines, 1, 100000000);
    s.LogQueueKB = numberIn(store, "LogQueueKB", defaults.LogQueueKB, 4, 4 * 1024 * 1024);
    s.TraceDir = textIn(store, "TraceDir", defaults.TraceDir);
    s.ComRetryMs = numberIn(store, "ComRetryMs", defaults.ComRetryMs, 100, 3600000);
    s.ComQueueLimit = numberIn(store, "ComQueueLimit", defaults.ComQueueLimit, 1, 10000000);
    // Checked when the link starts: a text that does not parse stops the start with its reason.
    s.BindAddress = textIn(store, "BindAddress", defaults.BindAddress);
    s.AllowedClients = textIn(store, "AllowedClients", defaults.AllowedClients);
    s.MaxClients = textIn(store, "MaxClients", defaults.MaxClients);
    s.TraceKeepDays = numberIn(store, "TraceKeepDays", defaults.TraceKeepDays, 1, 3650);
    s.TraceMaxMB = numberIn(store, "TraceMaxMB", defaults.TraceMaxMB, 1, 1000000);
    s.WebPort =
        numberIn(store, store(QLatin1String("WebPort")).isValid() ? "WebPort" : "MetricsPort",
                 defaults.WebPort, 0, 65535);
    s.WebCertificate = textIn(store, "WebCertificate", defaults.WebCertificate);
    s.WebKey = textIn(store, "WebKey", defaults.WebKey);
    s.WebOpenReads = flagIn(store, "WebOpenReads", defaults.WebOpenReads);
    s.WebUsersFile = textIn(store, "WebUsersFile", defaults.WebUsersFile);
    s.SurveyLqThreshold = numberIn(store, "SurveyLqThreshold", defaults.SurveyLqThreshold, 0, 255);
    s.Polling = flagIn(store, "Polling", defaults.Polling);
    s.PollInFlight = numberIn(store, "PollInFlight", defaults.PollInFlight, 1, 1000);
    s.ReadingsKeepDays = numberIn(store, "ReadingsKeepDays", defaults.ReadingsKeepDays, 1, 3650);
    s.StatsUnstablePercent =
        numberIn(store, "StatsUnstablePercent", defaults.StatsUnstablePercent, 0, 100);
    s.StatsSilentRequests =
        numberIn(store, "StatsSilentRequests", defaults.StatsSilentRequests, 1, 1000);
    for (const auto& [key, field] : kMqttTexts)
        s.*field = textIn(store, key, defaults.*field);
    s.MqttOutboxLimit = numberIn(store, "MqttOutboxLimit", defaults.MqttOutboxLimit, 1, 10000000);
    for (size_t c = 0; c < kWidthKeys.size(); ++c)
        s.tableColumnWidths[c] = numberIn(store, kWidthKeys[c], defaults.tableColumnWidths[c],
                                          kMinColumnWidth, kMaxColumnWidth);
    s.BootPattern = patternIn(store, "BootPattern", defaults.BootPattern);
    return s;
}

QVariantMap StoredValues(const Settings& s) {
    QVariantMap values{
        {QStringLiteral("dBCComN"), s.dBCComN},
        {QStringLiteral("cbOnePerModem"), s.cbOnePerModem},
        {QStringLiteral("eReplyTimeout"), s.eReplyTimeout},
        {QStringLiteral("beComSpeed"), s.beComSpeed},
        {QStringLiteral("beData"), s.beData},
        {QStringLiteral("beParitybit"), s.beParitybit},
        {QStringLiteral("beStopB"), s.beStopB},
        {QStringLiteral("dBCTCP"), s.dBCTCP},
        {QStringLiteral("dTCP2"), s.dTCP2},
        {QStringLiteral("ModbusTcpPort"), s.ModbusTcpPort},
        {QStringLiteral("ModbusTcpInFlight"), s.ModbusTcpInFlight},
        {QStringLiteral("ClientIdleTimeout"), s.ClientIdleTimeout},
        {QStringLiteral("ModbusTcpIdleTimeout"), s.ModbusTcpIdleTimeout},
        {QStringLiteral("HttpIdleTimeout"), s.HttpIdleTimeout},
        {QStringLiteral("rgComTCP"), s.rgComTCP},
        {QStringLiteral("cbNetStart"), s.cbNetStart},
        {QStringLiteral("Col1Size"), s.Col1Size},
        {QStringLiteral("Col2Size"), s.Col2Size},
        {QStringLiteral("stablepath"), s.stablepath},
        {QStringLiteral("CsvSeparator"), s.CsvSeparator},
        {QStringLiteral("eDevAlias"), s.eDevAlias},
        {QStringLiteral("RzSizePanel1"), s.RzSizePanel1},
        {QStringLiteral("LogMaxLines"), s.LogMaxLines},
        {QStringLiteral("LogQueueKB"), s.LogQueueKB},
        {QStringLiteral("TraceDir"), s.TraceDir},
        {QStringLiteral("ComRetryMs"), s.ComRetryMs},
        {QStringLiteral("ComQueueLimit"), s.ComQueueLimit},
        {QStringLiteral("BindAddress"), s.BindAddress},
        {QStringLiteral("AllowedClients"), s.AllowedClients},
        {QStringLiteral("MaxClients"), s.MaxClients},
        {QStringLiteral("TraceKeepDays"), s.TraceKeepDays},
        {QStringLiteral("TraceMaxMB"), s.TraceMaxMB},
        {QStringLiteral("WebPort"), s.WebPort},
        {QStringLiteral("WebCertificate"), s.WebCertificate},
        {QStringLiteral("WebKey"), s.WebKey},
        {QStringLiteral("WebOpenReads"), s.WebOpenReads},
        {QStringLiteral("WebUsersFile"), s.WebUsersFile},
        {QStringLiteral("SurveyLqThreshold"), s.SurveyLqThreshold},
        {QStringLiteral("Polling"), s.Polling},
        {QStringLiteral("PollInFlight"), s.PollInFlight},
        {QStringLiteral("ReadingsKeepDays"), s.ReadingsKeepDays},
        {QStringLiteral("StatsUnstablePercent"), s.StatsUnstablePercent},
        {QStringLiteral("StatsSilentRequests"), s.StatsSilentRequests},
        {QStringLiteral("BootPattern"), QString::fromLatin1(s.BootPattern.toHex().toUpper())},
        {QStringLiteral("FuncStatusPattern"),
         QString::fromLatin1(s.FuncStatusPattern.toHex().toUpper())}};
    for (size_t c = 0; c < kWidthKeys.size(); ++c)
        values.insert(QLatin1String(kWidthKeys[c]), s.tableColumnWidths[c]);
    for (const auto& [key, field] : kMqttTexts)
        values.insert(QLatin1String(key), s.*field);
    values.insert(QStringLiteral("MqttOutboxLimit"), s.MqttOutboxLimit);
    return values;
}
