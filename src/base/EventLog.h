#pragma once

#include "base/LogWriter.h"

#include <QObject>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>
#include <vector>

// The event log: plain text lines, kept in memory until cleared. Views and the trace files follow
// it through lineAdded and cleared; outputs given to printTo get every line from the writer thread.
class EventLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QTime()>;

    explicit EventLog(QObject* parent = nullptr);
    ~EventLog() override;

    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The time of day the log stamps its lines with.
    QTime now() const { return clock_(); }
    // Headless runs print lines and need not keep them.
    void setKeepLines(bool keep) { keepLines_ = keep; }
    // At most this many lines are kept; the oldest go first.
    void setMaxLines(int maxLines);
    int maxLines() const { return maxLines_; }

    // "hh:nn:ss:zzz " and the text unchanged.
    void LogPrint(const QString& str);
    // The text unchanged: server lines, time-out and summary lines.
    void LogPlain(const QString& str);
    // The same, with the text written by fill(QString&) straight into a reused line: busy lines
    // (hex dumps of frames) are built without temporary strings.
    template <typename Fill> void LogPrintWith(Fill&& fill) {
        fill(startLine(true));
        finishLine();
    }
    template <typename Fill> void LogPlainWith(Fill&& fill) {
        fill(startLine(false));
        finishLine();
    }

    // Bytes of lines waiting for the outputs at most.
    void setOutputLimit(qsizetype bytes);
    // Every line from now on also goes to this file descriptor, through the writer thread.
    void printTo(int fd);
    // The writer thread, started on first use.
    LogWriter& writer();
    // Waits until every line so far is on the outputs (a clean stop, a signal), or on the one
    // given; false when the writer could not finish in time.
    bool flushOutputs(int timeoutMs = 10000, int fd = -1);

    void clear();
    const QStringList& lines() const { return lines_; }

    // One line per line, replacing the file. On failure the reason, in the user's language.
    bool saveTo(const QString& path, QString* error = nullptr) const;

    static QString Stamp(QTime time);
    // "hh:nn:ss:zzz " appended.
    static void AppendStamp(QString& text, QTime time);

Q_SIGNALS:
    void lineAdded(const QString& line);
    void cleared();

private:
    QString& startLine(bool stamped);
    void finishLine();

    Clock clock_;
    bool keepLines_ = true;
    int maxLines_ = 100000;
    QStringList lines_;
    QString line_; // reused for every line
    std::unique_ptr<LogWriter> writer_;
    std::vector<int> outputs_;
    qsizetype outputLimit_ = LogWriter::kDefaultLimit;
};
