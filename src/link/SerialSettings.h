#pragma once

#include <QString>
#include <optional>

class QSerialPort;

inline constexpr int kFirstCom = 1;
inline constexpr int kLastCom = 99;

// The setting as a port number, when it is a whole number.
std::optional<int> ComNumber(const QString& setting);
// The port the setting names: a number 1 to 99 is COM1..COM99, on Linux /dev/ttyS0..ttyS98;
// anything else a device path (/dev/ttyUSB0, a pseudo-terminal).
QString PortNameFor(const QString& setting);
// The log line for a port that did not open, with why, in the user's language.
// Where the user names the port: the command line's --com, or the window's port field.
enum class PortSetting { CommandLine, Window };
QString SerialOpenError(const QSerialPort& port, const QString& setting,
                        PortSetting where = PortSetting::CommandLine);

// Speed, parity and stop bits from their texts; data bits are always 8. A speed that is no
// standard rate but a number is used as a custom rate; other unknown texts leave the port's
// value as it is.
void ApplySerialSettings(QSerialPort& port, const QString& speed, const QString& parity,
                         const QString& stopBits);

// The boot loader's line: 115200 bits per second, no parity, one stop bit.
void ApplyBootloaderSettings(QSerialPort& port);
bool HasBootloaderSettings(const QSerialPort& port);
