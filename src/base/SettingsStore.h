#pragma once

#include "base/Settings.h"

#include <QLatin1String>
#include <QVariantMap>
#include <functional>

// A stored setting by its key; an empty QVariant where none is stored.
using StoredSettings = std::function<QVariant(QLatin1String key)>;

// The settings as stored: the values that read and are in range; the others keep their defaults.
Settings ReadSettings(const StoredSettings& stored);
// What the settings file holds for them, key by key.
QVariantMap StoredValues(const Settings& settings);
