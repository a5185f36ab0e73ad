// The user's settings as the settings file (INI) stores them. Unreadable values keep their
// defaults and are reported.
#include "base/SettingsStore.h"

#include "link/ModemAddress.h"

#include <QRegularExpression>

namespace {
// The setting stays a string, so a stored speed has to match one of these texts exactly: "19200"
// passes, "019200" is refused and reported.
const QStringList kSpeeds{"1200",  "2400",  "4800",  "9600",  "14400",
                          "19200", "38400", "57600", "115200"};

// A stored value as its text. A hand-written value with unquoted commas comes as a list: it
// meant the text.
QString shown(const QVariant& value) {
    // The stored type depends on where the value came from, so the text is built by type. It
    // serves both the text settings themselves and the wording of refusals.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList:
        return value.toStringList().join(u',');
    default:
        return value.toString();
    }
}

// Reads stored values, each checked; one that does not read keeps its default and is reported.
class Reader {
public:
    Reader(const StoredSettings& stored, const SettingsReport& report)
        : stored_(stored), report_(report) {}

    // A missing key gives the fallback without a report, while a stored empty text counts as a
    // value. With no allowed list any text is taken; otherwise the comparison is exact and case
    // matters, so "None" is refused where "none" is allowed.
    QString text(const char* key, const QString& fallback, const QStringList& allowed = {}) const {
        const QVariant value = stored_(QLatin1String(key));
        if (!value.isValid()) return fallback;
        const QString text = shown(value);
        if (allowed.isEmpty() || allowed.contains(text)) return text;
        return rejected(key, value, fallback, QStringLiteral(" (") + allowed.join(u", ") + u')');
    }

    // Two guard bytes written as four hexadecimal digits.
    QByteArray pattern(const char* key, const QByteArray& fallback) const {
        // The digits are checked before decoding because QByteArray::fromHex skips characters that
        // are not hexadecimal instead of failing: "A5 5A" would decode like "A55A". Exactly four
        // digits also guarantee a result of two bytes. Static, so the expression is built once.
        static const QRegularExpression kFourHexDigits(QStringLiteral("^[0-9A-Fa-f]{4}$"));
        const QVariant value = stored_(QLatin1String(key));
        if (!value.isValid()) return fallback;
        if (kFourHexDigits.match(value.toString()).hasMatch())
            return QByteArray::fromHex(value.toString().toLatin1());
        // Called for the report only: the fallback goes in as hexadecimal text, the form the file
        // uses, and the returned text is dropped in favour of the bytes below.
        rejected(key, value, QString::fromLatin1(fallback.toHex().toUpper()),
                 QStringLiteral(" (четыре шестнадцатеричные цифры)"));
        return fallback;
    }

    // Both bounds are inclusive, and a number outside them is replaced by the default, not moved
    // to the nearest bound: 70000 for a port limited to 65535, with default 1024, gives 1024. A
    // stored empty text does not convert, so it is reported, unlike a missing key.
    int number(const char* key, int fallback, int low, int high) const {
        const QVariant value = stored_(QLatin1String(key));
        if (!value.isValid()) return fallback;
        bool ok = false;
        const int number = value.toInt(&ok);
        if (ok && number >= low && number <= high) return number;
        return rejected(key, value, fallback, QStringLiteral(" (от %1 до %2)").arg(low).arg(high));
    }

    bool flag(const char* key, bool fallback) const {
        const QVariant value = stored_(QLatin1String(key));
        if (!value.isValid()) return fallback;
        // A typed boolean needs no parsing. Text is trimmed and lowered first, so " Yes " reads as
        // true; a text in neither list, such as "2", is refused.
        if (value.typeId() == QMetaType::Bool) return value.toBool();
        const QString text = value.toString().trimmed().toLower();
        for (const char* yes : {"true", "1", "yes", "on"})
            if (text == QLatin1String(yes)) return true;
        for (const char* no : {"false", "0", "no", "off"})
            if (text == QLatin1String(no)) return false;
        return rejected(key, value, fallback, QStringLiteral(" (true или false)"));
    }

    // Returns the fallback it was given, so a caller can report and fall back in one statement. T
    // has to be a type that QVariant can be built from, since the fallback is also shown in the
    // line.
    template <typename T>
    T rejected(const char* key, const QVariant& value, const T& fallback,
               const QString& range = {}) const {
        // The report may be left out, and calling an empty std::function throws, so it is tested
        // first.
        if (report_)
            report_(RefusedSettingLine(QLatin1String(key), shown(value), shown(QVariant(fallback)),
                                       range));
        return fallback;
    }

private:
    // References, not copies: both functions must outlive the Reader. In ReadSettings they do,
    // being its own parameters.
    const StoredSettings& stored_;
    const SettingsReport& report_;
};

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
// The range applies to each column separately: a stored width of 5 puts that one column back to
// its default, not to 10, and leaves the others alone.
constexpr int kMinColumnWidth = 10;
constexpr int kMaxColumnWidth = 4000;
} // namespace

QString RefusedSettingLine(const QString& key, const QString& value, const QString& fallback,
                           const QString& allowed) {
    // The range follows the closing quote directly, so callers pass it with its own leading space
    // and brackets, and an empty one leaves no gap. The four texts are filled in by one arg()
    // call, so a "%1" inside a stored value is not taken for a placeholder.
    return QStringLiteral(" Настройка %1: недопустимое значение \"%2\"%3, действует значение по "
                          "умолчанию \"%4\"")
        .arg(key, value, allowed, fallback);
}

// Each setting is read on its own, so one refusal does not affect the rest, and reports come in
// the order of the reads below. A new setting needs its key both here and in StoredValues, spelled
// the same, or it will not survive being saved and read again.
Settings ReadSettings(const StoredSettings& store, const SettingsReport& report) {
    const Settings defaults;
    const Reader in(store, report);
    Settings s;
    s.dBCComN = in.text("dBCComN", defaults.dBCComN);
    s.beComSpeed = in.text("beComSpeed", defaults.beComSpeed, kSpeeds);
    s.beData = in.text("beData", defaults.beData, {"8"});
    s.beParitybit = in.text("beParitybit", defaults.beParitybit, {"none", "even", "odd"});
    s.beStopB = in.text("beStopB", defaults.beStopB, {"1", "2"});
    s.dBCTCP = in.number("dBCTCP", defaults.dBCTCP, 1, 65535);
    s.dTCP2 = in.number("dTCP2", defaults.dTCP2, 1, 65535);
    // Zero is in range here, unlike for the two ports above, because it turns the gateway off.
    s.ModbusTcpPort = in.number("ModbusTcpPort", defaults.ModbusTcpPort, 0, 65535);
    s.ModbusTcpInFlight =
        in.number("ModbusTcpInFlight", defaults.ModbusTcpInFlight, 1, kMaxModbusInFlight);
    s.ClientIdleTimeout =
        in.number("ClientIdleTimeout", defaults.ClientIdleTimeout, 0, kMaxIdleTimeout);
    s.ModbusTcpIdleTimeout =
        in.number("ModbusTcpIdleTimeout", defaults.ModbusTcpIdleTimeout, 0, kMaxIdleTimeout);
    s.HttpIdleTimeout = in.number("HttpIdleTimeout", defaults.HttpIdleTimeout, 0, kMaxIdleTimeout);
    s.rgComTCP = in.number("rgComTCP", defaults.rgComTCP, 0, 1);
    s.cbNetStart = in.flag("cbNetStart", defaults.cbNetStart);
    s.eReplyTimeout = in.number("eReplyTimeout", defaults.eReplyTimeout, 1, kMaxReplyTimeout);
    s.cbOnePerModem = in.flag("cbOnePerModem", defaults.cbOnePerModem);
    s.Col1Size = in.text("Col1Size", defaults.Col1Size);
    s.Col2Size = in.text("Col2Size", defaults.Col2Size);
    s.stablepath = in.text("stablepath", defaults.stablepath);
    s.CsvSeparator = in.text("CsvSeparator", defaults.CsvSeparator, {";", ",", "tab"});
    s.eDevAlias = in.text("eDevAlias", defaults.eDevAlias);
    // A second check on a text already read: an empty alias is kept, and one that AliasFromText
    // does not accept gives way to the default. No range is passed, so the report names none.
    if (!s.eDevAlias.isEmpty() && !AliasFromText(s.eDevAlias))
        s.eDevAlias = in.rejected("eDevAlias", s.eDevAlias, defaults.eDevAlias);
    s.FuncStatusPattern = in.pattern("FuncStatusPattern", defaults.FuncStatusPattern);
    s.RzSizePanel1 = in.number("RzSizePanel1", defaults.RzSizePanel1, 40, 4000);
    s.LogMaxLines = in.number("LogMaxLines", defaults.LogMaxLines, 1, 100000000);
    // The upper bound is 4194304 KB, or 4 GiB. It fits an int as kilobytes, but the same amount in
    // bytes does not, so the conversion needs a 64-bit type.
    s.LogQueueKB = in.number("LogQueueKB", defaults.LogQueueKB, 4, 4 * 1024 * 1024);
    s.TraceDir = in.text("TraceDir", defaults.TraceDir);
    s.ComRetryMs = in.number("ComRetryMs", defaults.ComRetryMs, 100, 3600000);
    s.ComQueueLimit = in.number("ComQueueLimit", defaults.ComQueueLimit, 1, 10000000);
    // Checked when the link starts: a text that does not parse stops the start with its reason.
    s.BindAddress = in.text("BindAddress", defaults.BindAddress);
    s.AllowedClients = in.text("AllowedClients", defaults.AllowedClients);
    s.MaxClients = in.text("MaxClients", defaults.MaxClients);
    s.TraceKeepDays = in.number("TraceKeepDays", defaults.TraceKeepDays, 1, 3650);
    s.TraceMaxMB = in.number("TraceMaxMB", defaults.TraceMaxMB, 1, 1000000);
    // The presence of WebPort decides, not whether its value is good: with WebPort=70000 and
    // MetricsPort=9100 the result is the default 0, reported under WebPort. With neither stored,
    // the lookup of MetricsPort finds nothing and gives the default silently.
    s.WebPort = in.number(store(QLatin1String("WebPort")).isValid() ? "WebPort" : "MetricsPort",
                          defaults.WebPort, 0, 65535);
    s.WebCertificate = in.text("WebCertificate", defaults.WebCertificate);
    s.WebKey = in.text("WebKey", defaults.WebKey);
    s.WebOpenReads = in.flag("WebOpenReads", defaults.WebOpenReads);
    s.WebUsersFile = in.text("WebUsersFile", defaults.WebUsersFile);
    s.SurveyLqThreshold = in.number("SurveyLqThreshold", defaults.SurveyLqThreshold, 0, 255);
    s.Polling = in.flag("Polling", defaults.Polling);
    s.PollInFlight = in.number("PollInFlight", defaults.PollInFlight, 1, 1000);
    s.ReadingsKeepDays = in.number("ReadingsKeepDays", defaults.ReadingsKeepDays, 1, 3650);
    s.StatsUnstablePercent =
        in.number("StatsUnstablePercent", defaults.StatsUnstablePercent, 0, 100);
    s.StatsSilentRequests = in.number("StatsSilentRequests", defaults.StatsSilentRequests, 1, 1000);
    // Each entry pairs a key with a pointer to member, so the same field is taken from the
    // defaults and set in the result.
    for (const auto& [key, field] : kMqttTexts)
        s.*field = in.text(key, defaults.*field);
    s.MqttOutboxLimit = in.number("MqttOutboxLimit", defaults.MqttOutboxLimit, 1, 10000000);
    // Key and width are paired by position: index 1 is tcMAC with a default of 158. Reordering one
    // array without the other would swap the columns' widths.
    for (size_t c = 0; c < kWidthKeys.size(); ++c)
        s.tableColumnWidths[c] = in.number(kWidthKeys[c], defaults.tableColumnWidths[c],
                                           kMinColumnWidth, kMaxColumnWidth);
    s.BootPattern = in.pattern("BootPattern", defaults.BootPattern);
    return s;
}

QVariantMap StoredValues(const Settings& s) {
    // Values equal to their defaults are included too, and a setting refused on reading appears
    // with its default. The older MetricsPort is not among the keys; its value goes out as
    // WebPort. The two patterns are turned into four upper-case hexadecimal digits, the form
    // Reader::pattern accepts.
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
    // The same key tables as in ReadSettings serve here, so widths and MQTT texts added to them
    // are both read and stored. The map sorts by key, so the order of inserting has no effect.
    for (size_t c = 0; c < kWidthKeys.size(); ++c)
        values.insert(QLatin1String(kWidthKeys[c]), s.tableColumnWidths[c]);
    for (const auto& [key, field] : kMqttTexts)
        values.insert(QLatin1String(key), s.*field);
    values.insert(QStringLiteral("MqttOutboxLimit"), s.MqttOutboxLimit);
    return values;
}
