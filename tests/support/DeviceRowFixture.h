#pragma once

#include "devices/DeviceTable.h"

// A device-table row with the fields the colour tests look at.
inline DeviceRow device(const QString& sn, const QString& type, int marker = 0) {
    DeviceRow row;
    row.sn = sn;
    row.type = type;
    row.marker = marker;
    return row;
}

// A row with its visible columns.
inline DeviceRow device(const QString& sn, const QString& mac, std::optional<qint64> adr,
                        const QString& alias, const QString& type) {
    DeviceRow row;
    row.sn = sn;
    row.mac = mac;
    row.adr = adr;
    row.alias = alias;
    row.type = type;
    return row;
}

inline const QString kOrnik = QStringLiteral("ОРНИК-совместимый");
