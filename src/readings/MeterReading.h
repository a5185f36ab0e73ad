#pragma once

#include <QString>
#include <vector>

struct ReadingValue {
    QString name;
    double value = 0;
    QString unit;
};

// The values one poll of a meter's group brought.
struct MeterReading {
    QString sn;
    int address = 0;
    QString group;
    qint64 timeMs = 0; // ms since the epoch, when the last reply came
    std::vector<ReadingValue> values;
};
