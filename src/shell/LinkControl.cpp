// Starting and stopping the link to the coordinator.
#include "bridge/AccessPolicy.h"
#include "link/SerialSettings.h"
#include "shell/Station.h"

#include <QDateTime>

namespace {
constexpr int kSerialTimeoutCycles = 10;
constexpr int kTcpTimeoutCycles = 14;
constexpr qint64 kRetryLogPeriodMs = 60 * 1000; // a port that stays away is said once a minute
} // namespace

void Station::setStarted(bool started) {
    fields_.b_start = started;
    Q_EMIT startedChanged(started);
}

void Station::AStart() {
    QString error;
    const auto access = ParseAccessPolicy(settings_.BindAddress, settings_.AllowedClients,
                                          settings_.MaxClients, &error);
    if (!access) {
        LogPrint(QStringLiteral(" ") + error);
        prompts_.showMessage(error);
        setStarted(false);
        return;
    }
    serverError_.clear();
    if (clientServers_) startMqtt();
    bridge_.setAccess(*access);
    bridge_.setWaitingLimit(settings_.ComQueueLimit);
    bridge_.setIdleTimeouts(settings_.ClientIdleTimeout, settings_.ModbusTcpIdleTimeout);
    stats_.settings = {settings_.StatsUnstablePercent, settings_.StatsSilentRequests};
    global_.ComLink = settings_.rgComTCP == 0;
    if (global_.ComLink) {
        if (!startSerial()) return;
    } else {
        startTcp();
    }
    if (clientServers_ && settings_.ModbusTcpPort > 0 && !global_.TransparentMode &&
        !bridge_.startGateway(quint16(settings_.ModbusTcpPort), settings_.ModbusTcpInFlight))
        noteServerError(bridge_.gateway()->error());
    if (clientServers_) startMetrics(*access);
    if (settings_.cbNetStart) NetStart(false);
    if (clientServers_) startPolling();
    setStarted(true);
}

bool Station::startSerial() {
    fields_.cur_timeout = kSerialTimeoutCycles;
    if (!openSerial()) {
        LogPrint(
            SerialOpenError(link_.Com(), settings_.dBCComN,
                            prompts_.inWindow() ? PortSetting::Window : PortSetting::CommandLine));
        setStarted(false);
        return false;
    }
    if (clientServers_ && !bridge_.startPrimary(quint16(settings_.dBCTCP)))
        noteServerError(bridge_.Srv()->error());
    return true;
}

// Opens the port with the user's settings, DTR and RTS low, and says so in the log.
bool Station::openSerial() {
    QSerialPort& com = link_.Com();
    if (com.isOpen()) com.close();
    const QString name = PortNameFor(settings_.dBCComN);
    com.setPortName(name);
    ApplySerialSettings(com, settings_.beComSpeed, settings_.beParitybit, settings_.beStopB);
    if (!openPort()) return false;
    portLabel_ = name;
    LogPrint(QStringLiteral(" Открыт ком-порт ") + name);
    return true;
}

void Station::retrySerial() {
    if (!fields_.b_start) return comRetry_.stop();
    if (!openSerial()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - comRetryLoggedAt_ >= kRetryLogPeriodMs) {
            comRetryLoggedAt_ = now;
            LogPrint(QStringLiteral(" Ожидание ком-порта ") + portLabel_);
        }
        return;
    }
    comRetry_.stop();
    if (settings_.cbNetStart) NetStart(false);
    bridge_.pump();
    Q_EMIT startedChanged(true);
}

void Station::startTcp() {
    fields_.cur_timeout = kTcpTimeoutCycles;
    if (clientServers_ && !bridge_.startPrimary(quint16(settings_.dBCTCP)))
        noteServerError(bridge_.Srv()->error());
    if (!bridge_.startSecondary(quint16(settings_.dTCP2))) noteServerError(bridge_.Srv2()->error());
}

void Station::noteServerError(const QString& error) {
    if (serverError_.isEmpty()) serverError_ = error;
}

void Station::AStop() {
    if (!fields_.b_start) return;
    comRetry_.stop();
    if (fields_.SurveyRunning) fields_.NetInfoStop = true;
    readings_.stopPolling();
    bridge_.stopGateway();
    bridge_.stopPrimary();
    bridge_.stopSecondary();
    metrics_.reset();
    if (global_.ComLink) {
        QSerialPort& com = link_.Com();
        com.close();
        LogPrint(QStringLiteral(" Закрыт ком-порт ") +
                 (portLabel_.isEmpty() ? com.portName() : portLabel_));
    }
    setStarted(false);
}

void Station::onPortError(QSerialPort::SerialPortError error) {
    // A pulled adapter or a vanished pseudo-terminal: close the port instead of spinning, keep
    // the servers and their clients, and look for the device again until it is back.
    const bool deviceGone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (!deviceGone || !fields_.b_start || !global_.ComLink || !link_.Com().isOpen()) return;
    LogPrint(QStringLiteral(" Ком-порт ") + portLabel_ + QStringLiteral(" недоступен: ") +
             link_.Com().errorString());
    link_.Com().close();
    comRetryLoggedAt_ = QDateTime::currentMSecsSinceEpoch();
    comRetry_.start(int(qMax(1.0, settings_.ComRetryMs * timeScale_)));
    Q_EMIT startedChanged(true);
}

void Station::BootloaderModComSettingsON(bool bootON) {
    QSerialPort& com = link_.Com();
    if (bootON) {
        if (HasBootloaderSettings(com)) return;
        com.close();
        ApplyBootloaderSettings(com);
    } else {
        if (settings_.beComSpeed == QLatin1String("115200") &&
            settings_.beParitybit == QLatin1String("none") &&
            settings_.beStopB == QLatin1String("1"))
            return;
        com.close();
        ApplySerialSettings(com, settings_.beComSpeed, settings_.beParitybit, settings_.beStopB);
    }
    if (!openPort())
        LogPrint(QStringLiteral(" Ошибка открытия ком-порта ") +
                 (portLabel_.isEmpty() ? com.portName() : portLabel_));
}

bool Station::openPort() {
    QSerialPort& com = link_.Com();
    if (!com.open(QIODevice::ReadWrite)) return false;
    ++global_.counters.portOpens;
    // Opening raises DTR and RTS; the modem wants both held off, after every open.
    com.setDataTerminalReady(false);
    com.setRequestToSend(false);
    // What the modem sent while nobody listened (a late confirmation of an earlier run) is not
    // an answer to anything of this one.
    com.clear(QSerialPort::Input);
    return true;
}

QString Station::LinkSummary() const {
    if (!fields_.b_start) return QStringLiteral("Связь остановлена");
    const QString coordinator =
        global_.ComLink ? QStringLiteral("Координатор на ком-порту ") + portLabel_
                        : QStringLiteral("Координатор по TCP, порт %1").arg(settings_.dTCP2);
    // The port bound, which differs from the setting when that asks for any free one.
    const int clientPort = bridge_.Srv() ? bridge_.Srv()->port() : settings_.dBCTCP;
    QString text = coordinator + QStringLiteral(" · клиенты на порту %1").arg(clientPort);
    if (bridge_.gateway())
        text += QStringLiteral(" · Modbus TCP на порту %1").arg(bridge_.gateway()->port());
    if (waitingForPort()) text += QStringLiteral(" · ожидание ком-порта");
    if (!serverError_.isEmpty()) text += QStringLiteral(" · ") + serverError_;
    if (global_.TransparentMode) text += QStringLiteral(" · прозрачный режим");
    return text;
}
