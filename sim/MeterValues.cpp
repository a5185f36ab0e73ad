#include "MeterValues.h"

#include <QRandomGenerator>
#include <bit>
#include <cmath>
#include <numbers>

namespace sim {

namespace {
constexpr double kHour = 3600.0 * 1000.0;
constexpr double kDayHours = 24.0;
// Counters start at this moment, so their values fit their registers for decades.
constexpr qint64 kOriginMs = 1767225600000; // 2026-01-01 UTC

// kW: a base load and a swing that peaks in the evening; meters differ by their base.
double meanPower(quint8 slave) {
    return 0.8 + 0.1 * (slave % 7);
}
constexpr double kSwing = 0.6;
constexpr double kPeakHour = 19.0;

double dayPhase(double hours) {
    return 2 * std::numbers::pi * (hours - kPeakHour + kDayHours / 4) / kDayHours;
}

// Energy since the origin: the integral of the day's curve, so it only grows.
double energyKWh(quint8 slave, double hours) {
    const double swing = kSwing * kDayHours / (2 * std::numbers::pi);
    return 1000.0 * slave + meanPower(slave) * hours -
           swing * (std::cos(dayPhase(hours)) - std::cos(dayPhase(0)));
}

double noise(double amplitude) {
    return (QRandomGenerator::global()->generateDouble() * 2 - 1) * amplitude;
}

quint16 floatWord(float value, int word) {
    const quint32 bits = std::bit_cast<quint32>(value);
    return quint16(word == 0 ? bits >> 16 : bits & 0xFFFF);
}

quint16 counterWord(double kWh, int word) {
    const quint32 hundredths = quint32(std::llround(kWh * 100));
    return quint16(word == 0 ? hundredths >> 16 : hundredths & 0xFFFF);
}
} // namespace

MeterValues::MeterValues(quint8 slave, qint64 msSinceEpoch) {
    const double hours = double(msSinceEpoch - kOriginMs) / kHour;
    importKWh_ = energyKWh(slave, hours);
    exportKWh_ = 0.02 * hours;
    const double power = meanPower(slave) + kSwing * std::sin(dayPhase(hours)) + noise(0.05);
    const double voltage = 230.0 + noise(2.0);
    voltage_ = float(voltage);
    current_ = float(power * 1000 / voltage);
    power_ = float(power);
    frequency_ = quint16(5000 + std::lround(noise(5)));
}

std::optional<quint16> MeterValues::word(quint8 function, int address) const {
    if (function == 3 && address >= 200 && address < 204)
        return counterWord(address < 202 ? importKWh_ : exportKWh_, address % 2);
    if (function != 4) return std::nullopt;
    switch (address) {
    case 100:
    case 101:
        return floatWord(voltage_, address - 100);
    case 102:
    case 103:
        return floatWord(current_, address - 102);
    case 104:
    case 105:
        return floatWord(power_, address - 104);
    case 108:
        return frequency_;
    default:
        return std::nullopt;
    }
}

} // namespace sim
