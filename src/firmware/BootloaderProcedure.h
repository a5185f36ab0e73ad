#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <functional>

class Station;

// The firmware update of the coordinator through its serial boot loader: the switch into the
// boot loader, the unconditional update and the exit without update. The window "Обновление ПО"
// and the command line both drive it and show what it reports.
class BootloaderProcedure : public QObject {
    Q_OBJECT
public:
    enum class ModeOutcome { NoAnswer, Accepted, Refused };

    // How far an update is: blocks of total, and the bytes the boot loader confirmed.
    struct Progress {
        int done = 0;  // the progress bar's completed parts: the block being sent, from 1
        int total = 0; // BootBlockCount
        qint64 bytesConfirmed = 0;
        qint64 bytes = 0;
        double bytesPerSecond = 0;
        double secondsLeft = 0;
    };

    explicit BootloaderProcedure(Station& station, QObject* parent = nullptr);

    // "Открыть": the path goes into eBootloaderFile; the file is read when an update starts.
    void chooseFile(const QString& path);
    const QString& eBootloaderFile() const { return eBootloaderFile_; }
    bool BootFileChosen() const { return BootFileChosen_; }

    // "Перевод в режим обновления ПО".
    ModeOutcome BootLoaderModeON();
    // "Безусловное обновление ПО": true when the modem acknowledged the final RESET.
    bool BootloaderSendDataON();
    // "Выход без обновления ПО".
    void CommandReset();
    // Closing the window: both logs emptied, the boot loader's modes left.
    void FormClose();
    // How the user leaves the boot loader without an update, said once the modem entered it:
    // the window names its button, the command line a command.
    void setLeaveAdvice(const QString& text) { leaveAdvice_ = text; }
    // The link was stopped during the update (the window's "Стоп", SIGINT or SIGTERM).
    bool stopped() const { return stopped_; }

    // A switch or an update is running; a second one is refused meanwhile.
    bool busy() const { return busy_; }
    const QStringList& BootLoaderLog() const { return BootLoaderLog_; }
    const QStringList& BootLoaderDebugLog() const { return BootLoaderDebugLog_; }
    const Progress& progress() const { return progress_; }
    bool BootAckPending() const { return BootAckPending_; }
    // Where the trace is written: "BootloaderLog.txt" in the settings folder.
    QString logFilePath() const;

Q_SIGNALS:
    void lineAdded(const QString& line); // a line of the visible log
    void logCleared();
    void progressChanged();
    void busyChanged(bool busy);

private:
    enum class Reply { None, Ack, Nak };

    // Sends, waits for an ACK or NAK and, unless it was an ACK, clears and sends once more.
    Reply sendTwice(const std::function<void()>& send, bool clearStatus);
    bool replyWait(const std::function<bool()>& done);
    void sendPacket(const QByteArray& bytes, const QString& caption);
    bool runUpdate(const QByteArray& image);
    bool sendBlocks();
    bool errorExit(const QString& s_err);
    void visible(const QString& text);
    void trace(const QString& text);
    void both(const QString& text);
    void writeTrace();
    void setBusy(bool busy);
    void leaveModes();
    void setProgress(int done, qint64 confirmed);
    QString now() const;

    Station& station_;
    QString eBootloaderFile_;
    bool BootFileChosen_ = false;
    QByteArray BootImage_;
    int BootBlockCount_ = 0;
    bool BootAckPending_ = false;
    QStringList BootLoaderLog_;
    QStringList BootLoaderDebugLog_;
    Progress progress_;
    QElapsedTimer blockClock_;
    bool busy_ = false;
    bool stopped_ = false;
    QString leaveAdvice_ = QStringLiteral(
        "Выйти из данного режима (не обновляя прошивки) можно нажав кнопку Выход без обновления ПО");
    bool closedDuringRun_ = false;
};

// "Блок 3 из 13108 (0 %), 11520 байт/с, осталось 0:35": the progress as the user reads it.
QString ProgressText(const BootloaderProcedure::Progress& progress);
