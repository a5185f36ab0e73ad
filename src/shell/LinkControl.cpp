// Starting and stopping the link to the coordinator.
#include "bridge/AccessPolicy.h"
#include "link/RemoteAddress.h"
#include "link/SerialSettings.h"
#include "web/WebSite.h"
#include "shell/Station.h"

#include <QDateTime>

namespace {
// These counts go into fields_.cur_timeout. A remote coordinator is started through startSerial,
// so it gets the 10 cycles of a serial line, not the 14 of startTcp.
constexpr int kSerialTimeoutCycles = 10;
constexpr int kTcpTimeoutCycles = 14;
constexpr qint64 kRetryLogPeriodMs = 60 * 1000; // a port that stays away is said once a minute

ComPortControl::Line LineOf(const QSerialPort& com) {
    return {com.baudRate(), com.parity(), com.stopBits()};
}
} // namespace

// The field changes before the signal goes out, so a slot that reads b_start sees the new state.
void Station::setStarted(bool started) {
    fields_.b_start = started;
    Q_EMIT startedChanged(started);
}

// Success is read from fields_.b_start afterwards. A bad access policy, a bad remote address or a
// local port that does not open leaves it false. A server that cannot listen does not: the start
// goes on and the reason stays in serverError_.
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
    // Cleared before any server starts, because noteServerError keeps the first error and would
    // otherwise hold on to one from an earlier start.
    serverError_.clear();
    if (clientServers_) startMqtt();
    bridge_.setAccess(*access);
    bridge_.setWaitingLimit(settings_.ComQueueLimit);
    bridge_.setIdleTimeouts(settings_.ClientIdleTimeout, settings_.ModbusTcpIdleTimeout);
    stats_.settings = {settings_.StatsUnstablePercent, settings_.StatsSilentRequests};
    global_.ComLink = settings_.rgComTCP == 0;
    if (global_.ComLink) {
        // startSerial has already logged the reason and called setStarted(false), so there is
        // nothing left to report here.
        if (!startSerial()) return;
    } else {
        startTcp();
    }
    if (clientServers_ && settings_.ModbusTcpPort > 0 && !global_.TransparentMode &&
        !bridge_.startGateway(quint16(settings_.ModbusTcpPort), settings_.ModbusTcpInFlight))
        noteServerError(bridge_.gateway()->error());
    if (clientServers_) startWeb(*access);
    // A coordinator at a TCP address is started once it is reached.
    if (settings_.cbNetStart && !link_.remote()) NetStart(false);
    if (clientServers_) startPolling();
    // Comes last, so slots of startedChanged find the servers and the link already set up.
    setStarted(true);
}

// False means that the line itself could not be set up. A failed listen on the client port is only
// noted, and the result is still true.
bool Station::startSerial() {
    fields_.cur_timeout = kSerialTimeoutCycles;
    if (IsRemotePortSetting(settings_.dBCComN)) return startRemote();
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
    // QSerialPort opens only from the closed state, and openSerial runs again on each retry.
    if (com.isOpen()) com.close();
    const QString name = PortNameFor(settings_.dBCComN);
    com.setPortName(name);
    ApplySerialSettings(com, settings_.beComSpeed, settings_.beParitybit, settings_.beStopB);
    // portLabel_ is set only after this succeeds, so during retries the log goes on naming the
    // port that was last open.
    if (!openPort()) return false;
    portLabel_ = name;
    LogPrint(QStringLiteral(" Открыт ком-порт ") + name);
    return true;
}

// Returns true as soon as the address parses, before any connection exists. Until the link opens,
// waitingForPort() is true and the station still counts as started.
bool Station::startRemote() {
    QString error;
    const std::optional<RemoteAddress> address = ParseRemoteAddress(settings_.dBCComN, &error);
    if (!address) {
        LogPrint(QStringLiteral(" ") + error);
        setStarted(false);
        return false;
    }
    // The serial port object keeps the line's settings; the remote port is set from them.
    QSerialPort& com = link_.Com();
    ApplySerialSettings(com, settings_.beComSpeed, settings_.beParitybit, settings_.beStopB);
    portLabel_ = address->text();
    remoteUp_ = false;
    // Zero means that no failure has been logged since this start, so onRemoteLost reports the
    // first one at once instead of after a minute.
    comRetryLoggedAt_ = 0;
    RemotePort::Timing timing;
    // Scales the four periods in place. The floor keeps a small scale from truncating to zero: 500
    // ms at a scale of 0.001 is 0.5, which becomes 1 ms.
    for (int* ms : {&timing.firstRetryMs, &timing.longestRetryMs, &timing.queryEveryMs,
                    &timing.queryAnswerMs})
        *ms = int(std::max(1.0, *ms * timeScale_));
    link_.Remote().start(*address, LineOf(com), timing);
    if (clientServers_ && !bridge_.startPrimary(quint16(settings_.dBCTCP)))
        noteServerError(bridge_.Srv()->error());
    return true;
}

// Logs a loss or a first failure at once, then at most one waiting line a minute. After a loss
// logged at 0 s, a failure at 30 s returns silently, and one at 60 s writes the waiting line and
// starts the next minute.
void Station::onRemoteLost(const QString& why) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (remoteUp_) {
        remoteUp_ = false;
        LogPrint(QStringLiteral(" Потеряно соединение с координатором ") + portLabel_ +
                 QStringLiteral(": ") + why);
    } else if (comRetryLoggedAt_ == 0) {
        LogPrint(QStringLiteral(" Нет соединения с координатором ") + portLabel_ +
                 QStringLiteral(": ") + why);
    } else if (now - comRetryLoggedAt_ >= kRetryLogPeriodMs) {
        LogPrint(QStringLiteral(" Ожидание координатора ") + portLabel_);
    } else {
        return;
    }
    comRetryLoggedAt_ = now;
    // The link still counts as started while it waits. The signal is repeated with true so that
    // listeners read the state again, as publishLinkState does.
    Q_EMIT startedChanged(true);
}

bool Station::waitingForPort() const {
    return comRetry_.isActive() || (link_.remote() && !link_.isOpen());
}

// b_start stayed true while the device was away, so the signal is emitted directly, without
// setStarted.
void Station::lineBack() {
    if (settings_.cbNetStart) NetStart(false);
    bridge_.pump();
    Q_EMIT startedChanged(true);
}

// One attempt to reopen a lost device. A failed attempt leaves comRetry_ as it is, and a stopped
// link ends the retries.
void Station::retrySerial() {
    if (!fields_.b_start) return comRetry_.stop();
    if (!openSerial()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // onPortError sets comRetryLoggedAt_ to the moment of the loss, so the first waiting line
        // comes a minute after the loss message.
        if (now - comRetryLoggedAt_ >= kRetryLogPeriodMs) {
            comRetryLoggedAt_ = now;
            LogPrint(QStringLiteral(" Ожидание ком-порта ") + portLabel_);
        }
        return;
    }
    // Stopped before lineBack, whose signal makes listeners call waitingForPort(). With the timer
    // still active they would see the port as missing.
    comRetry_.stop();
    lineBack();
}

void Station::startTcp() {
    fields_.cur_timeout = kTcpTimeoutCycles;
    if (clientServers_ && !bridge_.startPrimary(quint16(settings_.dBCTCP)))
        noteServerError(bridge_.Srv()->error());
    // Not tied to clientServers_: this is the port LinkSummary gives for a coordinator over TCP,
    // so a single run operation needs it too.
    if (!bridge_.startSecondary(quint16(settings_.dTCP2))) noteServerError(bridge_.Srv2()->error());
}

// The first error wins: if the primary server and then the gateway fail, the primary's text stays.
// RunHeadless ends the service when this is not empty.
void Station::noteServerError(const QString& error) {
    if (serverError_.isEmpty()) serverError_ = error;
}

// Does nothing on a stopped link, so a second call logs and emits nothing. The MQTT publisher is
// kept and hears of the stop through startedChanged.
void Station::AStop() {
    if (!fields_.b_start) return;
    // The timer goes first, so no retry can reopen the port that is closed below.
    comRetry_.stop();
    // This only asks the survey to end; AStop does not wait for it.
    if (fields_.SurveyRunning) fields_.NetInfoStop = true;
    readings_.stopPolling();
    bridge_.stopGateway();
    bridge_.stopPrimary();
    bridge_.stopSecondary();
    web_.reset();
    // Must be tested before ComLink, which is also true for a remote coordinator.
    if (link_.remote()) {
        link_.Remote().stop();
        LogPrint(QStringLiteral(" Закрыто соединение с координатором ") + portLabel_);
    } else if (global_.ComLink) {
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
    // The isOpen() test makes one loss count once: after the close below, further errors of the
    // same port are ignored.
    if (!deviceGone || !fields_.b_start || !global_.ComLink || !link_.Com().isOpen()) return;
    LogPrint(QStringLiteral(" Ком-порт ") + portLabel_ + QStringLiteral(" недоступен: ") +
             link_.Com().errorString());
    // The message above has to read errorString() first, because closing a QIODevice resets it.
    link_.Com().close();
    comRetryLoggedAt_ = QDateTime::currentMSecsSinceEpoch();
    // At least 1 ms, since a zero interval would fire on every pass of the event loop.
    comRetry_.start(int(qMax(1.0, settings_.ComRetryMs * timeScale_)));
    Q_EMIT startedChanged(true);
}

// Switches the line to the boot loader's settings and back. With 9600 set by the user, true closes
// the port and reopens it with the boot loader's settings, and false does the same with 9600.
void Station::BootloaderModComSettingsON(bool bootON) {
    QSerialPort& com = link_.Com();
    const bool remote = link_.remote();
    if (bootON) {
        if (HasBootloaderSettings(com)) return;
        if (!remote) com.close();
        ApplyBootloaderSettings(com);
    } else {
        // The user's settings equal the boot loader's, so switching on changed nothing and there
        // is nothing to restore.
        if (settings_.beComSpeed == QLatin1String("115200") &&
            settings_.beParitybit == QLatin1String("none") &&
            settings_.beStopB == QLatin1String("1"))
            return;
        if (!remote) com.close();
        ApplySerialSettings(com, settings_.beComSpeed, settings_.beParitybit, settings_.beStopB);
    }
    // The remote port is set through the connection, which stays up.
    if (remote) return link_.Remote().setLine(LineOf(com));
    // Uses openPort, not openSerial, so the port name and label stay, while DTR, RTS and stale
    // input are dealt with again.
    if (!openPort())
        LogPrint(QStringLiteral(" Ошибка открытия ком-порта ") +
                 (portLabel_.isEmpty() ? com.portName() : portLabel_));
}

bool Station::openPort() {
    QSerialPort& com = link_.Com();
    if (!com.open(QIODevice::ReadWrite)) return false;
    // Counts successful opens only, boot loader switches and retries included.
    ++global_.counters.portOpens;
    // Opening raises DTR and RTS; the modem wants both held off, after every open.
    com.setDataTerminalReady(false);
    com.setRequestToSend(false);
    // What the modem sent while nobody listened (a late confirmation of an earlier run) is not
    // an answer to anything of this one.
    com.clear(QSerialPort::Input);
    return true;
}

QString Station::firmwareUpdateRefusal() {
    // An empty answer means the update may go on. A raw connection cannot change the speed at the
    // far end, so it passes only if the line already has the boot loader's settings.
    if (!link_.remote() || link_.Remote().address().kind != RemoteAddress::Kind::Raw ||
        HasBootloaderSettings(link_.Com()))
        return {};
    return QStringLiteral("Обновление ПО через %1 невозможно: по tcp:// скорость порта сервера "
                          "портов не изменить. Укажите адрес rfc2217://%2:%3 (сервер портов с "
                          "RFC 2217) или настройте порт сервера портов и настройки связи на "
                          "скорость загрузчика 115200, без четности, 1 стоповый бит")
        .arg(portLabel_, link_.Remote().address().host)
        .arg(link_.Remote().address().port);
}

// Also the text publishLinkState sends to the broker, so a change here shows there too.
QString Station::LinkSummary() const {
    if (!fields_.b_start) return QStringLiteral("Связь остановлена");
    const QString coordinator =
        link_.remote() ? QStringLiteral("Координатор по адресу ") + portLabel_
        : global_.ComLink ? QStringLiteral("Координатор на ком-порту ") + portLabel_
                          : QStringLiteral("Координатор по TCP, порт %1").arg(settings_.dTCP2);
    // The port bound, which differs from the setting when that asks for any free one.
    const int clientPort = bridge_.Srv() ? bridge_.Srv()->port() : settings_.dBCTCP;
    QString text = coordinator + QStringLiteral(" · клиенты на порту %1").arg(clientPort);
    if (bridge_.gateway())
        text += QStringLiteral(" · Modbus TCP на порту %1").arg(bridge_.gateway()->port());
    if (waitingForPort())
        text += link_.remote() ? QStringLiteral(" · нет соединения")
                               : QStringLiteral(" · ожидание ком-порта");
    if (!serverError_.isEmpty()) text += QStringLiteral(" · ") + serverError_;
    if (global_.TransparentMode) text += QStringLiteral(" · прозрачный режим");
    return text;
}
