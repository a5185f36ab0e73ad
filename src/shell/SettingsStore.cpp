// The user's settings in the settings file (INI). Unreadable values keep their defaults.
#include "link/ModemAddress.h"
#include "shell/Station.h"

#include <QRegularExpression>
#include <QSettings>

namespace {
// Compared as text with the stored value, so a speed must be spelled exactly as here; "019200" is
// refused.
const QStringList kSpeeds{"1200",  "2400",  "4800",  "9600",  "14400",
                          "19200", "38400", "57600", "115200"};

// An empty allowed list accepts whatever text is stored. With a list, a value outside it gives the
// fallback: a beParitybit of "mark" becomes "none".
QString textIn(const QSettings& store, const char* key, const QString& fallback,
               const QStringList& allowed = {}) {
    const QString value = store.value(QLatin1String(key), fallback).toString();
    return allowed.isEmpty() || allowed.contains(value) ? value : fallback;
}

// A missing key yields the fallback through value() itself. Text that is no integer clears ok, and
// a number outside low to high, both ends included, is refused rather than clamped: a dBCTCP of
// 70000 loads as 1024, not 65535.
int numberIn(const QSettings& store, const char* key, int fallback, int low, int high) {
    bool ok = false;
    const int value = store.value(QLatin1String(key), fallback).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}
} // namespace

// Without a settings folder, or when the file cannot be read, this returns before touching
// settings_, so the values already there stay in force.
void Station::LoadSettings() {
    if (settingsDir_.isEmpty()) return;
    const QSettings store(settingsFile(), QSettings::IniFormat);
    if (store.status() != QSettings::NoError) {
        LogPrint(QStringLiteral(" Не удалось прочитать настройки из ") + settingsFile());
        return;
    }
    // Fallbacks come from a fresh Settings, not from settings_, so loading again does not keep an
    // earlier value in place of an unreadable one.
    const Settings defaults;
    Settings& s = settings_;
    s.dBCComN = textIn(store, "dBCComN", defaults.dBCComN);
    s.beComSpeed = textIn(store, "beComSpeed", defaults.beComSpeed, kSpeeds);
    s.beData = textIn(store, "beData", defaults.beData, {"8"});
    s.beParitybit = textIn(store, "beParitybit", defaults.beParitybit, {"none", "even", "odd"});
    s.beStopB = textIn(store, "beStopB", defaults.beStopB, {"1", "2"});
    s.dBCTCP = numberIn(store, "dBCTCP", defaults.dBCTCP, 1, 65535);
    s.dTCP2 = numberIn(store, "dTCP2", defaults.dTCP2, 1, 65535);
    s.rgComTCP = numberIn(store, "rgComTCP", defaults.rgComTCP, 0, 1);
    s.cbNetStart = store.value(QStringLiteral("cbNetStart"), defaults.cbNetStart).toBool();
    s.Col1Size = textIn(store, "Col1Size", defaults.Col1Size);
    s.Col2Size = textIn(store, "Col2Size", defaults.Col2Size);
    s.stablepath = textIn(store, "stablepath", defaults.stablepath);
    s.eDevAlias = textIn(store, "eDevAlias", defaults.eDevAlias);
    // An empty name is kept as it is; any other text must parse as a modem address or the default
    // replaces it.
    if (!s.eDevAlias.isEmpty() && !AliasFromText(s.eDevAlias)) s.eDevAlias = defaults.eDevAlias;
    const QString pattern = textIn(store, "FuncStatusPattern", {});
    // Exactly four hex digits make the two bytes. The check comes first because fromHex skips
    // characters that are not hex and would turn a damaged text into a shorter pattern. On a
    // mismatch the field keeps what it held.
    if (QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{4}$")).match(pattern).hasMatch())
        s.FuncStatusPattern = QByteArray::fromHex(pattern.toLatin1());
    s.RzSizePanel1 = numberIn(store, "RzSizePanel1", defaults.RzSizePanel1, 40, 4000);
    s.LogMaxLines = numberIn(store, "LogMaxLines", defaults.LogMaxLines, 1, 100000000);
}

namespace {
// The keys must stay the same as those LoadSettings reads, and a setting missing here is never
// saved. FuncStatusPattern is written as hex text, the form the loader's four-digit check accepts.
QVariantMap storedValues(const Settings& s) {
    return {{QStringLiteral("dBCComN"), s.dBCComN},
            {QStringLiteral("beComSpeed"), s.beComSpeed},
            {QStringLiteral("beData"), s.beData},
            {QStringLiteral("beParitybit"), s.beParitybit},
            {QStringLiteral("beStopB"), s.beStopB},
            {QStringLiteral("dBCTCP"), s.dBCTCP},
            {QStringLiteral("dTCP2"), s.dTCP2},
            {QStringLiteral("rgComTCP"), s.rgComTCP},
            {QStringLiteral("cbNetStart"), s.cbNetStart},
            {QStringLiteral("Col1Size"), s.Col1Size},
            {QStringLiteral("Col2Size"), s.Col2Size},
            {QStringLiteral("stablepath"), s.stablepath},
            {QStringLiteral("eDevAlias"), s.eDevAlias},
            {QStringLiteral("FuncStatusPattern"),
             QString::fromLatin1(s.FuncStatusPattern.toHex().toUpper())},
            {QStringLiteral("RzSizePanel1"), s.RzSizePanel1},
            {QStringLiteral("LogMaxLines"), s.LogMaxLines}};
}
} // namespace

bool Station::SaveSettings() {
    if (settingsDir_.isEmpty()) return false; // a station without a settings folder keeps none
    QSettings store(settingsFile(), QSettings::IniFormat);
    // What this run's options changed and the user left alone goes back as it was stored.
    const QVariantMap now = storedValues(settings_);
    // Two snapshots from FormCreate: runSettings_ holds the values after this run's options,
    // storedSettings_ those before them.
    const QVariantMap atStart = storedValues(runSettings_);
    const QVariantMap stored = storedValues(storedSettings_);
    // Say the file held port 1024 and an option made it 5000 for this run. If it is still 5000,
    // 1024 is written back; if the user has since set 6000, 6000 is written.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        store.setValue(it.key(), it.value() == atStart[it.key()] ? stored[it.key()] : it.value());
    // Writes are buffered until here, so the status says something about the file only after sync.
    store.sync();
    return store.status() == QSettings::NoError;
}
