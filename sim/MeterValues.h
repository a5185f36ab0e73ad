#pragma once

#include <QtGlobal>
#include <optional>

namespace sim {

// Registers of a simulated meter whose values move as a real meter's do (the layout of the
// shipped register map for its type): energy counters that only grow (holding 200-203, u32 in
// hundredths of kWh), and voltage, current and power (input 100-105, float32) and frequency
// (input 108, hundredths of Hz) near their nominal values, power following a day's curve.
// One snapshot serves a whole read, so a value's words agree.
class MeterValues {
public:
    MeterValues(quint8 slave, qint64 msSinceEpoch);
    // Nothing for a register that is not live.
    std::optional<quint16> word(quint8 function, int address) const;

private:
    double importKWh_;
    double exportKWh_;
    float voltage_;
    float current_;
    float power_;
    quint16 frequency_;
};

} // namespace sim
