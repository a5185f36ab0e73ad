#pragma once

#include <QString>

class QSerialPort;

// The port the setting names: a number 1 to 99 is "COM" and the number, anything else a
// device path (/dev/ttyUSB0, a pseudo-terminal).
QString PortNameFor(const QString& setting);

// Speed, parity and stop bits from their texts; data bits are always 8. A speed that is no
// standard rate but a number is used as a custom rate; other unknown texts leave the port's
// value as it is.
void ApplySerialSettings(QSerialPort& port, const QString& speed, const QString& parity,
                         const QString& stopBits);

// The boot loader's line: 115200 bits per second, no parity, one stop bit.
void ApplyBootloaderSettings(QSerialPort& port);
bool HasBootloaderSettings(const QSerialPort& port);
