#include "base/TraceFiles.h"

#include "base/EventLog.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
const QString kPrefix = QStringLiteral("rf-daemon-");
const QString kSuffix = QStringLiteral(".log");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
constexpr int kFlushMs = 10000;
} // namespace

TraceFiles::TraceFiles(const QString& folder, int keepDays, qint64 maxBytes, QObject* parent)
    : QObject(parent), folder_(folder), keepDays_(keepDays), maxBytes_(maxBytes) {}

TraceFiles::~TraceFiles() {
    // What the writer still holds for the file goes in before the file closes.
    if (log_ && file_.isOpen()) log_->flushOutputs(kFlushMs, file_.handle());
}

QString TraceFiles::fileNameFor(QDate day) {
    return kPrefix + day.toString(kDateFormat) + kSuffix;
}

void TraceFiles::follow(EventLog& log) {
    log_ = &log;
    log.writer();
    connect(&log, &EventLog::lineAdded, this, &TraceFiles::write);
    // Today's file now, so that isOpen() and error() tell at once whether tracing works.
    openFor(today());
}

void TraceFiles::write(const QString& line) {
    const QDate day = today();
    if (day != day_ && !openFor(day)) return;
    if (!file_.isOpen()) return; // said once, when the day's file could not be opened
    if (log_) {
        log_->writer().add(file_.handle(), line);
        return;
    }
    file_.write(line.toUtf8() + '\n');
    file_.flush();
}

QDate TraceFiles::today() {
    if (clock_) return clock_().date();
    // A local date costs a time-zone lookup: once a day, not once a line.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < dayStartMs_ || now >= dayEndMs_) {
        date_ = QDateTime::fromMSecsSinceEpoch(now).date();
        dayStartMs_ = date_.startOfDay().toMSecsSinceEpoch();
        dayEndMs_ = date_.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    return date_;
}

bool TraceFiles::openFor(QDate day) {
    // The writer may not put a line of the old file into another that takes its descriptor.
    if (log_ && file_.isOpen()) log_->flushOutputs(kFlushMs, file_.handle());
    file_.close();
    day_ = day;
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("не удалось создать папку трассировки %1").arg(folder_);
        return false;
    }
    file_.setFileName(QDir(folder_).filePath(fileNameFor(day)));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error_ = QStringLiteral("не удалось открыть файл трассировки %1: %2")
                     .arg(file_.fileName(), file_.errorString());
        return false;
    }
    error_.clear();
    prune(day);
    return true;
}

void TraceFiles::prune(QDate today) {
    QDir dir(folder_);
    // Names sort by date, oldest first.
    QFileInfoList files =
        dir.entryInfoList({kPrefix + QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    qint64 total = 0;
    for (const QFileInfo& info : files)
        total += info.size();
    for (const QFileInfo& info : files) {
        const QDate day =
            QDate::fromString(info.fileName().mid(kPrefix.size(), kDateFormat.size()), kDateFormat);
        if (!day.isValid() || day >= today) continue;
        if (day.daysTo(today) > keepDays_ || total > maxBytes_) {
            total -= info.size();
            QFile::remove(info.filePath());
        }
    }
}
