/*
 * Appends log lines to one trace file per calendar day and deletes old day files. Each line
 * arrives through write, which compares the clock's date with day_ and calls openFor when the day
 * changes. A successful openFor ends in prune, so old files are checked on opening a file and not
 * on every line.
 */
#include "shell/TraceFiles.h"

#include "shell/EventLog.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
const QString kPrefix = QStringLiteral("rf-daemon-");
const QString kSuffix = QStringLiteral(".log");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
} // namespace

TraceFiles::TraceFiles(const QString& folder, int keepDays, qint64 maxBytes, QObject* parent)
    : QObject(parent), folder_(folder), keepDays_(keepDays), maxBytes_(maxBytes),
      clock_([] { return QDateTime::currentDateTime(); }) {
    // Lines of one event reach the disk together, once the event is handled.
    flush_.setSingleShot(true);
    // A zero interval fires once control returns to the event loop, so lines written in one
    // handler share a single flush.
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, [this] { file_.flush(); });
}

QString TraceFiles::fileNameFor(QDate day) {
    return kPrefix + day.toString(kDateFormat) + kSuffix;
}

void TraceFiles::follow(EventLog& log) {
    connect(&log, &EventLog::lineAdded, this, &TraceFiles::write);
}

void TraceFiles::write(const QString& line) {
    const QDate today = clock_().date();
    if (today != day_ && !openFor(today)) return;
    file_.write(line.toUtf8());
    file_.write("\n", 1);
    if (!flush_.isActive()) flush_.start();
}

bool TraceFiles::openFor(QDate day) {
    file_.close();
    // Set before anything can fail, so a folder or file error is met once per day and not retried
    // on every line.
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
    // Example: with maxBytes_ 100 and files of 60, 50 and today's 20, the total is 130. Removing
    // the oldest leaves 70, so the second stays. With keepDays_ 7, a file seven days old stays and
    // one eight days old goes.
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
