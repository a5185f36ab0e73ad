// The station's settings in the settings file, with the device table's row colours beside them.
#include "base/SettingsStore.h"
#include "shell/Station.h"

#include <QSettings>

void Station::LoadSettings() {
    if (settingsDir_.isEmpty()) return;
    const QSettings store(settingsFile(), QSettings::IniFormat);
    if (store.status() != QSettings::NoError) {
        LogPrint(QStringLiteral(" Не удалось прочитать настройки из ") + settingsFile());
        return;
    }
    ApplyStoredSettings([&store](QLatin1String key) { return store.value(key); });
}

void Station::ApplyStoredSettings(const StoredSettings& store) {
    const SettingsReport report = [this](const QString& line) { LogPrint(line); };
    settings_ = ReadSettings(store, report);
    // Row colours: a colour that does not read keeps its default.
    MarkerColours colours = DefaultMarkerColours();
    for (size_t i = 0; i < colours.size(); ++i) {
        const QVariant stored = store(QLatin1String(kMarkerStyles[i].name));
        if (!stored.isValid()) continue;
        if (const std::optional<Rgb> rgb = RgbFromText(stored.toString()))
            colours[i] = *rgb;
        else
            report(RefusedSettingLine(QLatin1String(kMarkerStyles[i].name), stored.toString(),
                                      RgbText(colours[i])));
    }
    table_.setMarkerColours(colours);
}

bool Station::SaveSettings() {
    if (settingsDir_.isEmpty()) return false; // a station without a settings folder keeps none
    QSettings store(settingsFile(), QSettings::IniFormat);
    // What this run's options changed and the user left alone goes back as it was stored.
    const QVariantMap now = StoredValues(settings_);
    const QVariantMap atStart = StoredValues(runSettings_);
    const QVariantMap stored = StoredValues(storedSettings_);
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        store.setValue(it.key(), it.value() == atStart[it.key()] ? stored[it.key()] : it.value());
    for (size_t i = 0; i < kMarkerStyles.size(); ++i)
        store.setValue(QLatin1String(kMarkerStyles[i].name), RgbText(table_.markerColours()[i]));
    store.sync();
    return store.status() == QSettings::NoError;
}
