/*
 * Wires the station's parts together and carries bytes from the coordinator to their receiver. The
 * serial and the remote port both signal ComRxChar, which reads and passes the bytes through
 * ReceiveFromCoordinator to deliverFromCoordinator, where the boot loader flags choose between
 * reply scanner, direct decoding and frame assembly. Assembled frames return through deliverFrame,
 * to the decoder or, in transparent mode, to a queue. Each delivery ends by waking waitUntil,
 * whose nested event loop keeps the program running meanwhile. FormCreate sets the folders and
 * settings that the other steps read.
 */
#include "shell/Station.h"

#include "base/SettingsPaths.h"
#include "base/TraceFiles.h"
#include "commands/Commands.h"
#include "link/Frame.h"
#include "mqtt/MqttPublisher.h"
#include "shell/SurveyWatch.h"
#include "shell/TableFileActions.h"
#include "survey/Survey.h"
#include "web/WebSite.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {
// While the boot loader's answer is awaited, reads gather until this many bytes wait.
constexpr int kGatherBytes = 80;
// At time scale 1 the gathering lasts at most about 300 * 16 ms = 4.8 s.
constexpr int kGatherCycles = 300;
constexpr int kGatherPeriodMs = 16;
// Whole reads of this size or less are dropped while the boot loader's answer is awaited.
constexpr int kBootAnswerMinBytes = 5;
} // namespace

// Members are built in the order Station.h declares them, not in the order of this list. The
// decoder, bridge and readings take references to members declared above them, so moving a
// declaration can hand out an object that does not exist yet.
Station::Station(UserPrompts& prompts, QObject* parent)
    : QObject(parent), prompts_(prompts), log_(this), link_(global_),
      decoder_({fields_, global_, log_, table_, indicators_, arr_Msg_, models_}),
      assembler_([this](QByteArrayView frame) { deliverFrame(frame); },
                 [this] { logLengthError(); }),
      bridge_({global_, log_, table_, link_,
               [this] {
                   // Each call makes a new assembler, so a part frame from one stream does not mix
                   // with bytes from another.
                   return std::make_unique<ReceiveAssembler>(
                       [this](QByteArrayView f) { deliverFrame(f); }, [this] { logLengthError(); });
               },
               [this](QByteArrayView bytes, ReceiveAssembler& assembler) {
                   deliverFromCoordinator(bytes, assembler);
               },
               [this] {
                   // Worked out at each call, so a changed setting or time scale counts without
                   // rebuilding the bridge. An eReplyTimeout of 5 at scale 0.1 gives 500.
                   return ReplyOptions{qint64(double(settings_.eReplyTimeout) * 1000 * timeScale_),
                                       settings_.cbOnePerModem};
               }}),
      readings_(bridge_, table_, global_, log_) {
    models_.infoTable.linkDeviceTable(table_);
    bridge_.setObserver(&stats_);
    decoder_.context().applied = [this](TState kind, const Message& msg) {
        // The publisher may be created long after this hook is set, so it is tested at each
        // message.
        if (mqtt_) mqtt_->publishEvent(kind, msg);
        Q_EMIT messageApplied(kind, msg);
    };
    decoder_.context().deliveryFailed = [this](const QByteArray& field) {
        bridge_.deliveryFailed(field);
    };
    history_.setReporter([this](const QString& text) { LogPrint(text); });
    connect(&link_.Com(), &QSerialPort::readyRead, this, &Station::ComRxChar);
    connect(&link_.Com(), &QSerialPort::errorOccurred, this, &Station::onPortError);
    connect(&comRetry_, &QTimer::timeout, this, &Station::retrySerial);
    connect(&link_.Remote(), &QIODevice::readyRead, this, &Station::ComRxChar);
    connect(&link_.Remote(), &RemotePort::connected, this, [this] {
        remoteUp_ = true;
        ++global_.counters.portOpens;
        LogPrint(QStringLiteral(" Открыто соединение с координатором ") + portLabel_);
        lineBack();
    });
    connect(&link_.Remote(), &RemotePort::lost, this, &Station::onRemoteLost);
    connect(&link_.Remote(), &RemotePort::portControlRefused, this, [this] {
        LogPrint(QStringLiteral(" Сервер портов ") + portLabel_ +
                 QStringLiteral(" не управляет портом (RFC 2217): скорость и формат линии - его "
                                "собственные"));
    });
    // The modem name field is kept between runs, whoever changed it last.
    connect(&models_.config, &LocalConfig::changed, this, [this](const QString& control) {
        if (control == u"eDevAlias") settings_.eDevAlias = models_.config.eDevAlias();
    });
}

Station::~Station() = default;

// The survey is a child of the station, which deletes it. Publishing is hooked up inside the same
// branch, so it is connected once and a finished run is not sent twice.
Survey& Station::survey() {
    if (!survey_) {
        survey_ = new Survey(*this, this);
        PublishFinishedSurveys(*this, *survey_);
    }
    return *survey_;
}

void Station::FormCreate(const QString& programFolder, const QString& settingsDir,
                         const std::function<void(Settings&)>& adjustSettings) {
    global_.ExeDir = ExeDirFor(programFolder);
    settingsDir_ = settingsDir.isEmpty() ? SettingsDirFor(global_.ExeDir) : ExeDirFor(settingsDir);
    LoadSettings();
    // The order matters to SaveSettings: one copy before the run's options and one after them let
    // it tell an option's change from the user's.
    storedSettings_ = settings_;
    if (adjustSettings) adjustSettings(settings_);
    runSettings_ = settings_;
    log_.setMaxLines(settings_.LogMaxLines);
    log_.setOutputLimit(qsizetype(settings_.LogQueueKB) * 1024);
    history_.setPath(settingsDir_ + QStringLiteral("surveys.db"));
    readings_.loadMaps(RegisterMaps::Folders(settingsDir_));
    startTraces();
    fields_.AddressTableLines.clear();
    fields_.zzz = false;
    fields_.b_start = false;
    fields_.devconfHandle = 1;
    fields_.SelectedSN.clear();
    models_.config.resetChannels();
    models_.config.setAlias(settings_.eDevAlias);
    // Comes after the runSettings_ copy, so a table path the user picks here differs from the one
    // at start and gets saved.
    LoadRememberedTable(*this);
    global_.ComLink = settings_.rgComTCP == 0;
}

void Station::startTraces() {
    if (settings_.TraceDir.isEmpty()) return;
    auto* traces = new TraceFiles(settings_.TraceDir, settings_.TraceKeepDays,
                                  qint64(settings_.TraceMaxMB) * 1024 * 1024, this);
    traces->follow(log_);
    // Lines logged before the traces existed, such as a failed settings read, are copied in here.
    for (const QString& line : log_.lines())
        traces->write(line);
    if (!traces->isOpen()) LogPrint(QStringLiteral(" ") + traces->error());
}

void Station::ComRxChar() {
    QIODevice& com = link_.device();
    // The gathering below runs processEvents, which can raise readyRead again; the flag keeps that
    // nested call from taking part of the answer.
    if (!com.isOpen() || inReceive_) return; // a read already in progress takes these bytes too
    inReceive_ = true;
    if (global_.BootloaderMode && global_.BootloaderModeWait) {
        for (int cycle = 0; cycle < kGatherCycles && com.bytesAvailable() < kGatherBytes; ++cycle) {
            QThread::usleep(ulong(kGatherPeriodMs * 1000 * timeScale_));
            QCoreApplication::processEvents();
            com.waitForReadyRead(0);
        }
    }
    const QByteArray bytes = com.readAll();
    // Cleared before the bytes are handled, so a handler that waits on a nested event loop can
    // still receive the next read.
    inReceive_ = false;
    if (!bytes.isEmpty()) ReceiveFromCoordinator(bytes);
}

void Station::ReceiveFromCoordinator(QByteArrayView bytes) {
    // True while an update is past its waiting stage and a trace is set; the same bytes still go
    // on to the reply scanner below.
    const bool bootReply = bootTrace_ && global_.BootloaderMode && !global_.BootloaderModeWait;
    if (bootReply) bootTrace_(bytes);
    // The window's log shows every read; the command line's output leaves the update's replies
    // to its trace file.
    if ((!bootReply || prompts_.inWindow()) && decoder_.context().logLines)
        log_.LogPrintWith([bytes](QString& line) {
            AppendPieces(line, {u" from com:", {bytes, HexBlank::After}});
        });
    deliverFromCoordinator(bytes, assembler_);
    bridge_.pump();
}

// The station's own assembler_ marks bytes that ComRxChar has already gathered, so while the
// answer is awaited they are decoded as one whole: 6 bytes are decoded, 5 are dropped. Any other
// assembler belongs to a TCP connection.
void Station::deliverFromCoordinator(QByteArrayView bytes, ReceiveAssembler& assembler) {
    assembler.cnt_eom = 0;
    if (global_.BootloaderMode) {
        if (!global_.BootloaderModeWait)
            ScanBootReply(bootReply_, bytes);
        else if (&assembler != &assembler_)
            // A TCP connection delivers the answer in pieces of any size, with no gathering in
            // front: its assembler joins them into the frame.
            assembler.feed(bytes);
        else if (bytes.size() > kBootAnswerMinBytes)
            decoder_.DecodeInbound(bytes);
    } else {
        assembler.feed(bytes);
    }
    // Comes last, so the waiting conditions see everything these bytes changed.
    wakeWaits();
}

// The limit is the product: 16 ms * 300 cycles at scale 0.5 is 2400 ms. Anything done() refers to
// must outlive the call, and other events, even further waits, may run inside it.
bool Station::waitUntil(const std::function<bool()>& done, int periodMs, int cycles) {
    if (done()) return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto woken = connect(this, &Station::waitsWoken, &loop, [&] {
        if (done()) loop.quit();
    });
    // A start or stop of the link also makes the waits look again.
    connect(this, &Station::startedChanged, &loop, [this] { wakeWaits(); });
    limit.start(int(qMax(0.0, double(periodMs) * cycles * timeScale_)));
    loop.exec();
    disconnect(woken);
    // Asked once more, so a condition that came true just as the time ran out still counts.
    return done();
}

void Station::deliverFrame(QByteArrayView frame) {
    ++global_.counters.framesIn;
    if (global_.TransparentMode)
        global_.ToTcpQueue.append(MsgData(frame));
    else
        decoder_.DecodeInbound(frame);
}

void Station::logLengthError() {
    ++global_.counters.badEnd;
    LogPrint(QStringLiteral(" Ошибка длины сообщения"));
}

void Station::SendToCoordinator(const MsgData& msg) {
    link_.SendToCoordinator(msg);
    bridge_.pump();
}

void Station::NetStart(bool autoStart) {
    Commands(*this).NetStart(autoStart);
}

void Station::SaveLog() {
    const QString path = prompts_.saveFileName(QStringLiteral("*.txt"));
    if (path.isEmpty()) return;
    QString error;
    if (!log_.saveTo(path, &error)) prompts_.showMessage(error);
}
