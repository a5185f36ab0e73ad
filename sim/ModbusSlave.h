#pragma once

#include "Scenario.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace sim {

QByteArray WithModbusCrc(QByteArray pdu);
bool HasValidModbusCrc(QByteArrayView frame);

// A Modbus RTU slave on two register banks: functions 3 and 4 read, 6 and 16 write holding
// registers. Like a slave on a bus it stays silent for another address or a bad CRC.
class ModbusSlave {
public:
    static constexpr int kBankSize = 256;

    explicit ModbusSlave(const MeterConfig& config);

    std::optional<QByteArray> handle(QByteArrayView request);

private:
    QByteArray exception(quint8 function, quint8 code) const;

    quint8 slave_;
    QList<quint16> holding_;
    QList<quint16> input_;
};

} // namespace sim
