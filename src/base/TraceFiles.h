#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <functional>

class EventLog;

// Every log line also goes to a trace folder, one file a day ("rf-daemon-YYYY-MM-DD.log"); a day
// that writes more than a part's size (a tenth of maxBytes, at least 1 MB) goes on in further
// parts ("rf-daemon-YYYY-MM-DD.2.log", ...). Files older than keepDays, and the oldest beyond
// maxBytes in all, are deleted whenever a part opens; the part being written never is, and comes
// on top of maxBytes.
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
    static QString fileNameFor(QDate day, int part = 1);

private:
    QDate today();
    bool openFor(QDate day);
    bool openPart(int part);
    void closeFile();
    void prune(QDate today);

    QString folder_;
    int keepDays_;
    qint64 maxBytes_;
    Clock clock_; // none: the system's, the day's bounds looked up once a day
    qint64 dayStartMs_ = 0;
    qint64 dayEndMs_ = 0;
    QDate date_;
    QDate day_;
    int part_ = 1;
    qint64 partBytes_;
    qint64 written_ = 0; // bytes in the part, counted low: a character is at least one byte
    QFile file_;
    int writerFd_ = -1; // the log writer's own descriptor of the file
    QString error_;
    QPointer<EventLog> log_;
};
