#pragma once

#include "base/ChannelList.h"
#include "base/EventLog.h"
#include "base/GlobalUnit.h"
#include "base/Indicators.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "bridge/Bridge.h"
#include "devices/DeviceTable.h"
#include "firmware/BootReplyScanner.h"
#include "inbound/AnswerModels.h"
#include "inbound/inmessages.h"
#include "link/CoordinatorLink.h"
#include "link/ReceiveAssembler.h"
#include "monitor/ModemStats.h"
#include "readings/Readings.h"
#include "shell/UserPrompts.h"
#include "survey/SurveyHistory.h"

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <functional>

class MqttPublisher;
class Survey;
class WebSite;
struct LoadReport;

// The non-GUI core: owns the process-wide state, the main window's shared fields, the log and
// the coordinator link. Windows show it; the headless service runs it alone.
class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(UserPrompts& prompts, QObject* parent = nullptr);
    ~Station() override;

    GlobalState& global() { return global_; }
    StationFields& fields() { return fields_; }
    EventLog& log() { return log_; }
    CoordinatorLink& link() { return link_; }
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    Indicators& indicators() { return indicators_; }
    DeviceTable& table() { return table_; }
    const DeviceTable& table() const { return table_; }
    UserPrompts& prompts() { return prompts_; }
    AnswerModels& models() { return models_; }
    const std::vector<ChannelItem>& eChaList() const { return models_.config.eChaList(); }

    void LogPrint(const QString& str) { log_.LogPrint(str); }

    // Creation steps of the core, for a program living in programFolder. The settings live
    // in settingsDir when given.
    // adjustSettings changes the loaded settings for this run before they are used.
    void FormCreate(const QString& programFolder, const QString& settingsDir = {},
                    const std::function<void(Settings&)>& adjustSettings = {});
    QString settingsDir() const { return settingsDir_; }
    QString settingsFile() const { return settingsDir_ + QStringLiteral("Main.opt"); }

    // Starts the link of the chosen kind: the serial port and the primary server, or both
    // servers; then forms the network when so set.
    void AStart();
    // Whether starting the link also opens the port for application clients (a single
    // operation run from the command line needs none).
    void setClientServers(bool on) { clientServers_ = on; }
    // Why a server of the last start does not listen; empty when all do.
    const QString& serverError() const { return serverError_; }
    // Stops a running link: survey, listeners, serial port. Nothing happens while stopped.
    void AStop();
    // The boot loader's port settings during a firmware update, the user's afterwards.
    void BootloaderModComSettingsON(bool bootON);
    // The one transmit rule for everything the station sends to the coordinator.
    void SendToCoordinator(const MsgData& msg);
    void NetStart(bool autoStart);

    // Settings from and to the settings file.
    void LoadSettings();
    bool SaveSettings();
    using StoredSettings = ::StoredSettings;
    // Takes the stored values that read and are in range; the others keep their defaults.
    void ApplyStoredSettings(const StoredSettings& stored);

    // Bytes from the boot loader during an update go here instead of the log, when set.
    void setBootTrace(std::function<void(QByteArrayView)> trace) { bootTrace_ = std::move(trace); }
    // The serial port's receive event: logs the read and hands it on.
    void ComRxChar();
    // Bytes from the coordinator, by whatever link: frames to the decoder, or raw to the TCP
    // clients in transparent mode, or whole to the boot loader's reply scanner.
    void ReceiveFromCoordinator(QByteArrayView bytes);
    Bridge& bridge() { return bridge_; }
    // Per-modem figures of the bridged traffic; its health settings follow the user's settings
    // at each start of the link.
    ModemStats& stats() { return stats_; }
    // Every stored survey, in the settings folder; none for a station without one.
    SurveyHistory& history() const { return history_; }
    // The web listener (/metrics, the API, the pages) while the link runs with a web port set;
    // nullptr otherwise.
    const WebSite* web() const { return web_.get(); }
    // The neighbourhood survey the window, the web interface and MQTT share; made on first use.
    Survey& survey();
    // What /metrics answers.
    QByteArray metricsBody() const;
    // Publishing to the MQTT broker, from the first start of the link with MqttUrl set;
    // nullptr otherwise.
    MqttPublisher* mqtt() const { return mqtt_.get(); }
    // The meter readings: register maps, poller, store. The maps load with the settings; the
    // store opens on first use.
    Readings& readings() { return readings_; }
    // Opens the readings store of the settings folder unless it is open; false when unusable.
    bool openReadingsStore();
    // Reads the meters on their schedules while the link runs (setting Polling).
    void startPolling();
    // The serial device vanished while started, or the coordinator's TCP address does not
    // answer: it is looked for again until it is back.
    bool waitingForPort() const;
    // The link started and its port or connection open.
    bool linkUp() const { return fields_.b_start && !waitingForPort(); }
    // Why a firmware update cannot run on this link, or empty when it can.
    QString firmwareUpdateRefusal();
    // What the link does now, in a few words for the status bar.
    QString LinkSummary() const;

    Decoder& decoder() { return decoder_; }
    ReceiveAssembler& assembler() { return assembler_; }
    BootReplyState& bootReply() { return bootReply_; }
    RouterDataAssembly& arr_Msg() { return arr_Msg_; }
    // Waits are this many times their nominal length; tests shrink it.
    void setTimeScale(double scale) { timeScale_ = scale; }
    double timeScale() const { return timeScale_; }
    // Waits on a nested event loop (window, link and servers keep working) until done() holds
    // or periodMs * cycles (times the time scale) have passed; returns whether done() held.
    // done() is looked at whenever bytes from the coordinator were handled and on wakeWaits(),
    // so a wait ends as soon as what it waits for arrives.
    bool waitUntil(const std::function<bool()>& done, int periodMs, int cycles);
    // Makes every running wait look at its condition again (a stop button, a flag set by hand).
    void wakeWaits() { Q_EMIT waitsWoken(); }

    // Asks for a .txt file and writes the log to it; the log itself never changes.
    void SaveLog();
    // A device table load's summary and remarks, each a log line.
    void LogLoadReport(const LoadReport& loaded);

Q_SIGNALS:
    void startedChanged(bool started);
    void waitsWoken();
    // The decoder applied a message from the coordinator.
    void messageApplied(TState kind, const Message& msg);

private:
    void deliverFromCoordinator(QByteArrayView bytes, ReceiveAssembler& assembler);
    void deliverFrame(QByteArrayView frame);
    void logLengthError();
    void onPortError(QSerialPort::SerialPortError error);
    bool startSerial();
    bool openSerial();
    void retrySerial();
    // The line to the coordinator is back: the network is started again if it should be.
    void lineBack();
    bool startRemote();
    void onRemoteLost(const QString& why);
    // Opens the serial port with DTR and RTS held off.
    bool openPort();
    void startTcp();
    void noteServerError(const QString& error);
    void startWeb(const AccessPolicy& access);
    void startMqtt();
    void publishLinkState();
    void setStarted(bool started);
    void startTraces();

    UserPrompts& prompts_;
    GlobalState global_;
    StationFields fields_;
    Settings settings_;
    EventLog log_;
    Indicators indicators_;
    DeviceTable table_;
    CoordinatorLink link_;
    AnswerModels models_;
    RouterDataAssembly arr_Msg_;
    BootReplyState bootReply_;
    Decoder decoder_;
    ReceiveAssembler assembler_;
    ModemStats stats_;
    Bridge bridge_;
    Readings readings_;
    mutable SurveyHistory history_; // opened on first use, also by the run checks
    Survey* survey_ = nullptr;
    std::unique_ptr<WebSite> web_;
    bool inReceive_ = false;
    QTimer comRetry_;             // looks for a vanished serial device again
    qint64 comRetryLoggedAt_ = 0; // when a failed look was last logged, ms since the epoch
    double timeScale_ = 1.0;
    QString settingsDir_;
    Settings storedSettings_; // as read from the settings file
    Settings runSettings_;    // as this run began, after its options
    QString portLabel_;       // the serial port as the user named it, or the TCP address
    bool remoteUp_ = false;
    bool clientServers_ = true;
    std::function<void(QByteArrayView)> bootTrace_;
    QString serverError_;
    std::unique_ptr<MqttPublisher> mqtt_; // last: it goes first, while the log and stats live
};
