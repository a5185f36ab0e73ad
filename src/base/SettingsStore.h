#pragma once

#include "base/Settings.h"

#include <QLatin1String>
#include <QVariantMap>
#include <functional>

// A stored setting by its key; an empty QVariant where none is stored.
using StoredSettings = std::function<QVariant(QLatin1String key)>;

// Says, in a log line, that a stored value was refused and its default taken instead.
using SettingsReport = std::function<void(const QString& line)>;

// The log line for a stored value refused: the key, the value, what is allowed where it says,
// and the default taken instead.
QString RefusedSettingLine(const QString& key, const QString& value, const QString& fallback,
                           const QString& allowed = {});

// The settings as stored: the values that read and are in range; the others keep their
// defaults, each reported.
Settings ReadSettings(const StoredSettings& stored, const SettingsReport& report = {});
// What the settings file holds for them, key by key.
QVariantMap StoredValues(const Settings& settings);
