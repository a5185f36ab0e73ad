#pragma once

#include <QObject>
#include <QStringList>
#include <QTime>
#include <functional>

// The event log: plain text lines, kept in memory until cleared. Views and the headless
// printer follow it through lineAdded and cleared.
class EventLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QTime()>;

    explicit EventLog(QObject* parent = nullptr);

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

    void clear();
    const QStringList& lines() const { return lines_; }

    // One line per line, replacing the file. On failure the reason, in the user's language.
    bool saveTo(const QString& path, QString* error = nullptr) const;

    static QString Stamp(QTime time);

Q_SIGNALS:
    void lineAdded(const QString& line);
    void cleared();

private:
    void append(QString line);

    Clock clock_;
    bool keepLines_ = true;
    int maxLines_ = 100000;
    QStringList lines_;
};
