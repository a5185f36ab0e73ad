#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <functional>

class EventLog;

// Every log line also goes to a trace folder, one file a day ("rf-daemon-YYYY-MM-DD.log"). Files
// older than keepDays, and the oldest beyond maxBytes in all, are deleted; today's never is.
class TraceFiles : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    TraceFiles(const QString& folder, int keepDays, qint64 maxBytes, QObject* parent = nullptr);

    void follow(EventLog& log);
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Writes one line into the file of today.
    void write(const QString& line);
    // Whether the folder could be made and today's file opened; the reason otherwise.
    bool isOpen() const { return file_.isOpen(); }
    QString error() const { return error_; }
    QString currentFile() const { return file_.fileName(); }
    static QString fileNameFor(QDate day);

private:
    bool openFor(QDate day);
    void prune(QDate today);

    QString folder_;
    int keepDays_;
    qint64 maxBytes_;
    Clock clock_;
    QDate day_;
    QFile file_;
    QString error_;
    QTimer flush_;
};
