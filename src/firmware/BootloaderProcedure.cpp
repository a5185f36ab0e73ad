/*
 * Carries out the coordinator's firmware update as a sequence of sends and waits.
 * BootloaderSendDataON reads the file, switches the port on a COM link and calls runUpdate, which
 * pings, announces the image, checks the status, sends the blocks and resets. Replies come in
 * through the station's shared bootReply(), so its arrival flag is cleared before each packet of
 * an update. busy_ keeps runs from overlapping, and stopped_ cuts the reply waits short when the
 * link stops. errorExit ends a broken-off run by writing the trace and restoring the port.
 */
#include "firmware/BootloaderProcedure.h"

#include "firmware/BootPackets.h"
#include "link/Frame.h"
#include "shell/Station.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>

namespace {
// Each boot-loader packet's reply: 300 rounds of 10 ms at most.
constexpr int kReplyPeriodMs = 10;
// At most 3 s per wait, so a packet sent twice without an answer costs up to 6 s.
constexpr int kReplyCycles = 300;
// The enter-bootloader answer: 20 rounds of 250 ms at most.
constexpr int kModePeriodMs = 250;
// At most 5 s in all, since this request is not repeated.
constexpr int kModeCycles = 20;

const QString kFailure = QStringLiteral(
    " Неудача при обновлении ПО! Пожалуйста, перезагрузите модем и повторно проведите процедуру "
    "обновления ПО.");
const QString kTimeout = QStringLiteral(" Истек таймаут ");

// The whole firmware file, or a reason in the user's language.
bool readImage(const QString& path, QByteArray& image, QString& error) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        error =
            QStringLiteral("Не удалось открыть файл прошивки %1: %2")
                .arg(path, path.isEmpty() ? QStringLiteral("файл не выбран") : file.errorString());
        return false;
    }
    if (file.size() > boot::kMaxImageSize) {
        error = QStringLiteral("Файл прошивки %1 слишком велик: %2 байт, загрузчик принимает не "
                               "более %3 байт")
                    .arg(path)
                    .arg(file.size())
                    .arg(boot::kMaxImageSize);
        return false;
    }
    // Asks for one byte beyond the limit, so a file that grew after the size check is reported
    // instead of being cut short.
    image = file.read(boot::kMaxImageSize + 1);
    if (file.error() != QFileDevice::NoError || image.size() > boot::kMaxImageSize) {
        error = QStringLiteral("Не удалось прочитать файл прошивки %1: %2")
                    .arg(path, file.errorString());
        return false;
    }
    return true;
}
} // namespace

BootloaderProcedure::BootloaderProcedure(Station& station, QObject* parent)
    : QObject(parent), station_(station) {
    connect(&station_, &Station::startedChanged, this, [this](bool started) {
        if (started || !busy_) return;
        // Set before the waits are woken, so that replyWait's condition already holds when it is
        // tested again.
        stopped_ = true;
        station_.wakeWaits();
    });
}

QString BootloaderProcedure::now() const {
    return EventLog::Stamp(station_.log().now()).chopped(1);
}

QString BootloaderProcedure::logFilePath() const {
    return station_.settingsDir() + QStringLiteral("BootloaderLog.txt");
}

void BootloaderProcedure::chooseFile(const QString& path) {
    if (path.isEmpty()) return; // the dialog was cancelled
    eBootloaderFile_ = path;
    BootFileChosen_ = true;
}

void BootloaderProcedure::visible(const QString& text) {
    BootLoaderLog_.append(text);
    Q_EMIT lineAdded(text);
}

void BootloaderProcedure::trace(const QString& text) {
    BootLoaderDebugLog_.append(text);
}

void BootloaderProcedure::both(const QString& text) {
    visible(text);
    trace(text);
}

void BootloaderProcedure::setBusy(bool busy) {
    busy_ = busy;
    // The window was closed during the run and the modes were kept for it. They are left here,
    // before busyChanged tells listeners that the run is over.
    if (!busy && closedDuringRun_) {
        closedDuringRun_ = false;
        leaveModes();
    }
    Q_EMIT busyChanged(busy);
}

void BootloaderProcedure::setProgress(int done, qint64 confirmed) {
    progress_.done = done;
    progress_.bytesConfirmed = confirmed;
    // The speed is the average since blockClock_ was started. 2000 bytes confirmed after 4 s give
    // 500 bytes/s, and for an image of 10000 bytes 16 s are left. While nothing is confirmed or no
    // time has passed, speed and remaining time are both 0, which avoids a division by zero.
    const double seconds = double(blockClock_.nsecsElapsed()) / 1e9;
    progress_.bytesPerSecond = seconds > 0 ? double(confirmed) / seconds : 0;
    progress_.secondsLeft = progress_.bytesPerSecond > 0
                                ? double(progress_.bytes - confirmed) / progress_.bytesPerSecond
                                : 0;
    Q_EMIT progressChanged();
}

bool BootloaderProcedure::replyWait(const std::function<bool()>& done) {
    // A stop ends the wait just as a reply does, so the caller has to look at the reply state or
    // at stopped_ to learn why it ended.
    return station_.waitUntil([this, &done] { return stopped_ || done(); }, kReplyPeriodMs,
                              kReplyCycles);
}

void BootloaderProcedure::sendPacket(const QByteArray& bytes, const QString& caption) {
    // Traced before the send, so the request stands ahead of its reply in the trace.
    trace(now() + caption + HexDump(bytes));
    station_.SendToCoordinator(MsgData(bytes));
}

BootloaderProcedure::ModeOutcome BootloaderProcedure::BootLoaderModeON() {
    // During another run nothing is sent and the result is the same as for a timeout.
    if (busy_) return ModeOutcome::NoAnswer;
    setBusy(true);
    LinkState& link = station_.global();
    StationFields& fields = station_.fields();
    link.BootloaderModeWait = true;
    link.BootloaderMode = true;
    const MsgData request = BootloaderModeRequest(station_.settings().BootPattern);
    visible(now() + QStringLiteral(" Перевод модема в режим обновления ПО :") + MsgToHex(request));
    // An answer left over from earlier would end the wait at once, so the flag is cleared before
    // the request goes out.
    fields.BootloaderModeAnswered = false;
    station_.SendToCoordinator(request);
    station_.waitUntil([&fields] { return fields.BootloaderModeAnswered; }, kModePeriodMs,
                       kModeCycles);
    ModeOutcome outcome = ModeOutcome::NoAnswer;
    if (!fields.BootloaderModeAnswered) {
        visible(now() + QStringLiteral(" истек таймаут"));
    } else if (fields.BootloaderModeAccepted) {
        outcome = ModeOutcome::Accepted;
        visible(now() + QStringLiteral(" Подтверждение перехода в режим обновления ПО"));
        visible(QStringLiteral("Модем перезагружается и входит в режим ожидания новой прошивки."));
        visible(leaveAdvice_);
        visible(QString());
    } else {
        outcome = ModeOutcome::Refused;
        visible(now() + QStringLiteral(" Переход в режим обновления ПО: неудача "));
    }
    // The answer is used up and both link modes are off before setBusy(false), so listeners to
    // busyChanged find the switch finished.
    fields.BootloaderModeAnswered = false;
    fields.BootloaderModeAccepted = false;
    link.BootloaderMode = false;
    link.BootloaderModeWait = false;
    setBusy(false);
    return outcome;
}

BootloaderProcedure::Reply BootloaderProcedure::sendTwice(const std::function<void()>& send,
                                                          bool clearStatus) {
    BootReplyState& reply = station_.bootReply();
    const auto arrived = [&reply] { return reply.BootReplyArrived; };
    // A stop during the first wait suppresses the repetition.
    for (int attempt = 0; attempt < 2 && !stopped_; ++attempt) {
        reply.BootReplyArrived = false;
        // Has to happen before the send: the status packet may arrive together with the ACK, and
        // clearing it later would lose it.
        if (clearStatus) reply.BootStatus = 0;
        send();
        replyWait(arrived);
        if (reply.BootReplyArrived && reply.BootReplyIsAck) return Reply::Ack;
    }
    // The last attempt decides: a NAK followed by silence gives None, because the flag was cleared
    // before the repetition.
    return reply.BootReplyArrived ? Reply::Nak : Reply::None;
}

bool BootloaderProcedure::BootloaderSendDataON() {
    if (busy_) return false;
    setBusy(true);
    // Declared before the trace guard and therefore run after it: the trace hook is gone by the
    // time busyChanged(false) goes out.
    const auto done = qScopeGuard([this] { setBusy(false); });
    BootBlockCount_ = 0;
    BootAckPending_ = false;
    stopped_ = false;
    progress_ = {};
    Q_EMIT progressChanged();
    // The file is read before anything is sent: a bad file changes neither the modem nor the
    // port.
    QByteArray image;
    QString error;
    // Nor is anything sent when the line cannot be switched to the boot loader's speed.
    if (readImage(eBootloaderFile_, image, error)) error = station_.firmwareUpdateRefusal();
    if (!error.isEmpty()) {
        visible(now() + u' ' + error);
        station_.prompts().showMessage(error);
        return false;
    }
    // In this class CommandReset, leaveModes and the end of BootLoaderModeON clear this again; the
    // end of an update does not.
    station_.global().BootloaderMode = true;
    BootLoaderDebugLog_.clear();
    // Every reply's bytes go to the trace file, not to the log: two lines a block would bury it.
    station_.setBootTrace([this](QByteArrayView bytes) {
        trace(now() + QStringLiteral(" Ответ :") + HexDump(bytes));
    });
    const auto untrace = qScopeGuard([this] { station_.setBootTrace({}); });
    // Must come before the ping, which already has to go out at the boot loader's speed. Both ways
    // out of runUpdate switch back: its own end and errorExit.
    if (station_.global().ComLink) station_.BootloaderModComSettingsON(true);
    return runUpdate(image);
}

bool BootloaderProcedure::runUpdate(const QByteArray& image) {
    BootReplyState& reply = station_.bootReply();
    // Silence is logged as a timeout. A NAK passes an empty reason, which leaves only the general
    // failure text.
    const auto outcome = [this](Reply r) {
        return errorExit(r == Reply::None ? kTimeout : QString());
    };

    Reply r = sendTwice(
        [this] { sendPacket(Command1(boot::kPing, BootAckPending_), QStringLiteral(" Запрос :")); },
        false);
    if (r != Reply::Ack) return outcome(r);

    const auto download = [this, &image] {
        sendPacket(Command_download_(qint32(image.size())), QStringLiteral(" Запрос :"));
    };
    BootImage_ = image;
    BootBlockCount_ = BootBlockCount(image.size());
    progress_.total = BootBlockCount_;
    progress_.bytes = image.size();
    // The image is announced: from now on SEND_DATA and RESET carry the host's ACK (DOWNLOAD
    // itself never does).
    BootAckPending_ = true;
    r = sendTwice(download, false);
    Q_EMIT progressChanged();
    if (r != Reply::Ack) return outcome(r);

    const auto getStatus = [this] {
        sendPacket(Command1(boot::kGetStatus, BootAckPending_), QStringLiteral(" Запрос :"));
    };
    // The boot loader answers this request twice, with an ACK and with a status packet. sendTwice
    // waits for the ACK only; the wait after it covers a status that comes later, and ends early
    // if success is already stored.
    r = sendTwice(getStatus, true);
    if (r != Reply::Ack) return outcome(r);
    // Only success ends this wait early; any other status is judged after the full wait.
    replyWait([&reply] { return reply.BootStatus == boot::kStatusSuccess; });
    // Without any status packet BootStatus is still 0, for which the text is empty. Status 0x43 is
    // logged as COMMAND_RET_INVALID_ADR.
    if (reply.BootStatus != boot::kStatusSuccess)
        return errorExit(BootStatusText(reply.BootStatus));
    trace(now() + QStringLiteral(" Ответ: COMMAND_RET_SUCCESS"));
    visible(now() + QStringLiteral(" Начало обновления ПО"));

    // On false, sendBlocks has already gone through errorExit, so a second call here would log the
    // failure twice.
    if (!sendBlocks()) return false;

    reply.BootReplyArrived = false;
    // Sent once, without the repetition the other commands get. Silence goes to errorExit; a NAK
    // only omits the closing message and makes the result false, while the port is restored and
    // the trace written as after an ACK.
    sendPacket(Command1(boot::kReset, BootAckPending_), QStringLiteral(" Запрос :"));
    replyWait([&reply] { return reply.BootReplyArrived; });
    if (!reply.BootReplyArrived) return errorExit(kTimeout);
    const bool acknowledged = reply.BootReplyIsAck;
    if (acknowledged) visible(now() + QStringLiteral(" Процесс обновления ПО модема закончен."));
    if (station_.global().ComLink) station_.BootloaderModComSettingsON(false);
    writeTrace();
    return acknowledged;
}

bool BootloaderProcedure::sendBlocks() {
    BootReplyState& reply = station_.bootReply();
    blockClock_.start();
    bool repeated = false; // one repetition per block, whichever way it failed
    // A block passes two stages: SEND_DATA must be acknowledged, then GET_STATUS must report
    // success. curN advances only after both, so a continue without the increment sends the same
    // block again.
    for (int curN = 0; curN < BootBlockCount_;) {
        // The block number counts from 1, the confirmed bytes only finished blocks: curN = 2 shows
        // block 3 with 40 bytes confirmed.
        setProgress(curN + 1, qMin<qint64>(qint64(curN) * boot::kBlockSize, BootImage_.size()));
        reply.BootReplyArrived = false;
        reply.BootStatus = 0;
        sendPacket(Command_Send_Data_(BootImage_, curN, BootAckPending_),
                   QStringLiteral(" Запрос COMMAND_SEND_DATA :"));
        replyWait([&reply] { return reply.BootReplyArrived; });
        // Tested before the reply, since a wait cut short by a stop would otherwise look like a
        // missing answer and cause a repetition.
        if (stopped_) return errorExit({});
        if (!reply.BootReplyArrived || !reply.BootReplyIsAck) {
            reply.BootReplyArrived = false;
            if (!repeated) {
                repeated = true;
                continue;
            }
            both(now() + QStringLiteral(" Error03"));
            return errorExit({});
        }
        const Reply r = sendTwice(
            [this] {
                sendPacket(Command1(boot::kGetStatus, BootAckPending_),
                           QStringLiteral(" Запрос :"));
            },
            true);
        if (r != Reply::Ack) return errorExit(r == Reply::None ? kTimeout : QString());
        replyWait([&reply] { return reply.BootStatus == boot::kStatusSuccess; });
        if (reply.BootStatus == boot::kStatusSuccess) {
            trace(now() + QStringLiteral(" Ответ: COMMAND_RET_SUCCESS"));
            ++curN;
            repeated = false;
            continue;
        }
        both(now() + QStringLiteral(" Перепосылка команды"));
        // The repetition is shared by both stages: a block that was resent after a timeout and now
        // reports a bad status fails here without a third try.
        if (repeated) {
            both(now() + QStringLiteral(" Error04"));
            return errorExit({});
        }
        repeated = true;
    }
    // Within the loop the block being sent is not yet counted, so this call brings the confirmed
    // bytes up to the full size.
    setProgress(progress_.done, BootImage_.size());
    return true;
}

bool BootloaderProcedure::errorExit(const QString& s_err) {
    // Comes first because a wait ended by a stop looks like a timeout to the caller; the reason
    // passed in is then dropped.
    if (stopped_) {
        both(now() + QStringLiteral(" Обновление ПО остановлено: связь остановлена. Модем остается "
                                    "в режиме обновления ПО."));
    } else {
        if (!s_err.isEmpty()) both(now() + u' ' + s_err);
        both(now() + kFailure);
    }
    writeTrace();
    // The announced image no longer counts, so a later CommandReset goes out without the leading
    // 0xCC.
    BootAckPending_ = false;
    // A stopped link keeps its port closed.
    if (station_.global().ComLink && station_.fields().b_start)
        station_.BootloaderModComSettingsON(false);
    return false;
}

void BootloaderProcedure::writeTrace() {
    // QSaveFile replaces the target only in commit(), so a failed write keeps the previous trace.
    // commit() also fails after an earlier write error, which is why the single writes are not
    // tested.
    QSaveFile file(logFilePath());
    if (file.open(QIODevice::WriteOnly)) {
        for (const QString& line : BootLoaderDebugLog_) {
            file.write(line.toLocal8Bit());
            file.write("\n");
        }
        if (file.commit()) return;
    }
    visible(now() + QStringLiteral(" Не удалось записать ") + logFilePath() + QStringLiteral(": ") +
            file.errorString());
}

void BootloaderProcedure::CommandReset() {
    // A RESET in the middle of a run would break into its exchange of packets.
    if (busy_) return;
    station_.global().BootloaderMode = false;
    station_.fields().BootloaderModeAccepted = false;
    // Sent without waiting for a reply. After an announced image the pending flag puts 0xCC in
    // front.
    station_.SendToCoordinator(MsgData(Command1(boot::kReset, BootAckPending_)));
    visible(QStringLiteral("COMMAND_RESET :"));
}

void BootloaderProcedure::FormClose() {
    BootLoaderLog_.clear();
    // A running update keeps adding lines, so its trace file then begins at this point.
    BootLoaderDebugLog_.clear();
    Q_EMIT logCleared();
    // A running update needs its modes until it ends; they are left then.
    if (busy_) {
        closedDuringRun_ = true;
        return;
    }
    leaveModes();
}

void BootloaderProcedure::leaveModes() {
    station_.global().BootloaderMode = false;
    station_.fields().BootloaderModeAnswered = false;
    station_.fields().BootloaderModeAccepted = false;
}

QString ProgressText(const BootloaderProcedure::Progress& p) {
    // Cut off, not rounded, so a non-empty image shows 100 only when all its bytes are confirmed;
    // a size of 0 also reads as 100.
    const int percent = p.bytes > 0 ? int(p.bytesConfirmed * 100 / p.bytes) : 100;
    // Adding 0.5 rounds to the nearest second: 34.6 becomes 35 and is shown as 0:35, while 125 is
    // shown as 2:05.
    const qint64 left = qint64(p.secondsLeft + 0.5);
    return QStringLiteral("Блок %1 из %2 (%3 %), %4 байт/с, осталось %5:%6")
        .arg(p.done)
        .arg(p.total)
        .arg(percent)
        .arg(qint64(p.bytesPerSecond + 0.5))
        .arg(left / 60)
        .arg(left % 60, 2, 10, QLatin1Char('0'));
}
