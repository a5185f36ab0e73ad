#pragma once

#include "devices/DeviceTable.h"
#include "firmware/BootReplyScanner.h"
#include "inbound/AnswerModels.h"
#include "inbound/inmessages.h"
#include "link/CoordinatorLink.h"
#include "link/ReceiveAssembler.h"
#include "shell/ChannelList.h"
#include "shell/EventLog.h"
#include "shell/GlobalUnit.h"
#include "shell/Indicators.h"
#include "shell/Settings.h"
#include "shell/UserPrompts.h"

#include <QObject>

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
    Indicators& indicators() { return indicators_; }
    DeviceTable& table() { return table_; }
    UserPrompts& prompts() { return prompts_; }
    AnswerModels& models() { return models_; }
    const std::vector<ChannelItem>& eChaList() const { return models_.config.eChaList(); }

    void LogPrint(const QString& str) { log_.LogPrint(str); }

    // Creation steps of the core, for a program living in programFolder.
    void FormCreate(const QString& programFolder);
    QString settingsDir() const { return settingsDir_; }
    QString settingsFile() const { return settingsDir_ + QStringLiteral("Main.opt"); }

    // Stops a running link: survey, listeners, serial port. Nothing happens while stopped.
    void AStop();

    // The serial port's receive event: logs the read and hands it on.
    void ComRxChar();
    // Bytes from the coordinator, by whatever link: frames to the decoder, or raw to the TCP
    // clients in transparent mode, or whole to the boot loader's reply scanner.
    void ReceiveFromCoordinator(QByteArrayView bytes);

    Decoder& decoder() { return decoder_; }
    ReceiveAssembler& assembler() { return assembler_; }
    BootReplyState& bootReply() { return bootReply_; }
    RouterDataAssembly& arr_Msg() { return arr_Msg_; }
    // Waits are this many times their nominal length; tests shrink it.
    void setTimeScale(double scale) { timeScale_ = scale; }

    // Asks for a .txt file and writes the log to it; the log itself never changes.
    void SaveLog();

Q_SIGNALS:
    void startedChanged(bool started);

private:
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
    bool inReceive_ = false;
    double timeScale_ = 1.0;
    QString settingsDir_;
};
