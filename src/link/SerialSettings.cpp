/*
 * Turns the user's texts for port, speed, parity and stop bits into QSerialPort names and
 * settings, and words the reason when opening fails. ComNumber() decides for both the port name
 * and the error hint whether the setting was a number. The boot loader's settings replace the
 * ordinary ones without remembering them.
 */
#include "link/SerialSettings.h"

#include <QSerialPort>

namespace {
constexpr int kBootloaderBaud = 115200;
}

// Blanks around the number are accepted, and so are values such as 0 or 250; the range is
// PortNameFor()'s to check.
std::optional<int> ComNumber(const QString& setting) {
    bool isNumber = false;
    const int number = setting.trimmed().toInt(&isNumber);
    if (!isNumber) return std::nullopt;
    return number;
}

QString PortNameFor(const QString& setting) {
    const std::optional<int> number = ComNumber(setting);
    if (number && *number >= kFirstCom && *number <= kLastCom) {
#ifdef Q_OS_WIN
        return QStringLiteral("COM") + QString::number(*number);
#else
        // COM1 is the first on-board port, /dev/ttyS0, as Linux numbers them.
        return QStringLiteral("/dev/ttyS") + QString::number(*number - 1);
#endif
    }
    // Numbers outside the range end here too, so "100" is passed on as a name.
    return setting.trimmed();
}

QString SerialOpenError(const QSerialPort& port, const QString& setting, PortSetting where) {
    QString why;
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        why = QStringLiteral("устройство не найдено");
        // The hint is for numbers only: someone who typed 5 sees /dev/ttyS4 in the message and
        // learns that a path works too.
        if (ComNumber(setting))
            why += where == PortSetting::Window
                       ? QStringLiteral(" (укажите путь устройства в поле \"Номер ком-порта\", "
                                        "например /dev/ttyUSB0)")
                       : QStringLiteral(" (укажите путь устройства, например --com /dev/ttyUSB0)");
        break;
    case QSerialPort::PermissionError:
        why = QStringLiteral("нет доступа или порт занят другой программой (пользователь должен "
                             "входить в группу dialout)");
        break;
    case QSerialPort::OpenError:
        why = QStringLiteral("порт уже открыт");
        break;
    default:
        why = port.errorString();
    }
    return QStringLiteral(" Ошибка открытия ком-порта ") + PortNameFor(setting) +
           QStringLiteral(": ") + why;
}

void ApplySerialSettings(QSerialPort& port, const QString& speed, const QString& parity,
                         const QString& stopBits) {
    bool isNumber = false;
    const int baud = speed.toInt(&isNumber);
    // Zero and negative speeds are skipped just like text that is no number.
    if (isNumber && baud > 0) port.setBaudRate(baud);
    // The match is exact and case-sensitive, so "Even" leaves the parity unchanged.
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

// Sets just the three values that HasBootloaderSettings() compares, so the two must change
// together; data bits and flow control stay as they are.
void ApplyBootloaderSettings(QSerialPort& port) {
    port.setBaudRate(kBootloaderBaud);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
}

// Also true for a port given 115200, none and 1 through ApplySerialSettings(), so it tells how the
// line is set, not who set it.
bool HasBootloaderSettings(const QSerialPort& port) {
    return port.baudRate() == kBootloaderBaud && port.parity() == QSerialPort::NoParity &&
           port.stopBits() == QSerialPort::OneStop;
}
