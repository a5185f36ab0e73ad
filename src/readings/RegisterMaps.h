#pragma once

#include "readings/RegisterMap.h"

#include <QHash>
#include <QStringList>

// Every register map, by the meter type it serves. Maps come from folders read in turn; a map
// of a later folder replaces an earlier one's for the same type (the settings folder's replace
// those shipped with the program).
class RegisterMaps {
public:
    // Reads the *.yaml and *.yml files of each folder that exists. A file refused leaves the
    // others loaded; its error is kept.
    void load(const QStringList& folders);
    const RegisterMap* forType(const QString& meterType) const;
    const std::vector<MapError>& errors() const { return errors_; }
    QList<const RegisterMap*> maps() const;
    bool isEmpty() const { return byType_.isEmpty(); }

    // The folders maps are read from: those shipped with the program, then the settings
    // folder's "maps".
    static QStringList Folders(const QString& settingsDir);

private:
    QHash<QString, RegisterMap> byType_;
    std::vector<MapError> errors_;
};
