#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <functional>

class EventLog;

// Every log line also goes to a trace folder, one file a day ("rf-daemon-YYYY-MM-DD.log"). Files
// older than keepDays, and the oldest beyond maxBytes in all, are deleted; today's never is.
// Followed lines reach the file through the log's writer thread.
class TraceFiles : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    TraceFiles(const QString& folder, int keepDays, qint64 maxBytes, QObject* parent = nullptr);
    ~TraceFiles() override;

    // Opens the file of today and takes every line the log adds from now on.
    void follow(EventLog& log);
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Writes one line into the file of today (through the writer once following a log).
    void write(const QString& line);
    // Whether the folder could be made and today's file opened; the reason otherwise.
    bool isOpen() const { return file_.isOpen(); }
    QString error() const { return error_; }
    QString currentFile() const { return file_.fileName(); }
    static QString fileNameFor(QDate day);

private:
    QDate today();
    bool openFor(QDate day);
    void prune(QDate today);

    QString folder_;
    int keepDays_;
    qint64 maxBytes_;
    Clock clock_; // none: the system's, the day's bounds looked up once a day
    qint64 dayStartMs_ = 0;
    qint64 dayEndMs_ = 0;
    QDate date_;
    QDate day_;
    QFile file_;
    QString error_;
    QPointer<EventLog> log_;
};
