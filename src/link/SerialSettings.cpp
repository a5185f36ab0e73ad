#include "link/SerialSettings.h"

#include <QSerialPort>

namespace {
constexpr int kBootloaderBaud = 115200;
}

QString PortNameFor(const QString& setting) {
    bool isNumber = false;
    const int number = setting.trimmed().toInt(&isNumber);
    if (isNumber && number >= 1 && number <= 99)
        return QStringLiteral("COM") + QString::number(number);
    return setting.trimmed();
}

void ApplySerialSettings(QSerialPort& port, const QString& speed, const QString& parity,
                         const QString& stopBits) {
    bool isNumber = false;
    const int baud = speed.toInt(&isNumber);
    if (isNumber && baud > 0) port.setBaudRate(baud);
    if (parity == QLatin1String("none"))
        port.setParity(QSerialPort::NoParity);
    else if (parity == QLatin1String("even"))
        port.setParity(QSerialPort::EvenParity);
    else if (parity == QLatin1String("odd"))
        port.setParity(QSerialPort::OddParity);
    if (stopBits == QLatin1String("1"))
        port.setStopBits(QSerialPort::OneStop);
    else if (stopBits == QLatin1String("2"))
        port.setStopBits(QSerialPort::TwoStop);
    port.setDataBits(QSerialPort::Data8);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

void ApplyBootloaderSettings(QSerialPort& port) {
    port.setBaudRate(kBootloaderBaud);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
}

bool HasBootloaderSettings(const QSerialPort& port) {
    return port.baudRate() == kBootloaderBaud && port.parity() == QSerialPort::NoParity &&
           port.stopBits() == QSerialPort::OneStop;
}
