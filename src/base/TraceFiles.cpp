#include "base/TraceFiles.h"

#include "base/EventLog.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {
const QString kPrefix = QStringLiteral("rf-daemon-");
const QString kSuffix = QStringLiteral(".log");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
constexpr int kFlushMs = 10000;
constexpr qint64 kMinPartBytes = qint64(1) << 20;

struct TracePart {
    QDate day;
    int part = 1;
};

// The day and part a trace file's name gives, if it names one.
std::optional<TracePart> partOf(const QString& name) {
    if (!name.startsWith(kPrefix) || !name.endsWith(kSuffix)) return std::nullopt;
    const QStringView middle =
        QStringView(name).sliced(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (middle.size() < kDateFormat.size()) return std::nullopt;
    const QDate day = QDate::fromString(middle.first(kDateFormat.size()), kDateFormat);
    const QStringView rest = middle.sliced(kDateFormat.size());
    if (!day.isValid()) return std::nullopt;
    if (rest.isEmpty()) return TracePart{day, 1};
    bool ok = false;
    const int part = rest.startsWith(u'.') ? rest.sliced(1).toInt(&ok) : 0;
    if (!ok || part < 2) return std::nullopt;
    return TracePart{day, part};
}

struct TraceFile {
    TracePart at;
    QFileInfo info;
};

// The trace files of the folder, oldest first.
std::vector<TraceFile> traceFiles(const QString& folder) {
    std::vector<TraceFile> files;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({kPrefix + u'*' + kSuffix}, QDir::Files))
        if (const std::optional<TracePart> at = partOf(info.fileName()))
            files.push_back({*at, info});
    std::sort(files.begin(), files.end(), [](const TraceFile& a, const TraceFile& b) {
        return std::pair(a.at.day, a.at.part) < std::pair(b.at.day, b.at.part);
    });
    return files;
}
} // namespace

TraceFiles::TraceFiles(const QString& folder, int keepDays, qint64 maxBytes, QObject* parent)
    : QObject(parent), folder_(folder), keepDays_(keepDays), maxBytes_(maxBytes),
      partBytes_(std::max(maxBytes / 10, kMinPartBytes)) {}

TraceFiles::~TraceFiles() {
    closeFile();
}

void TraceFiles::closeFile() {
    // What the writer still holds for the file goes in first; if the disk does not take it in
    // time, the writer closes its descriptor once it has, so the number is never reused under
    // lines still on their way.
    if (writerFd_ >= 0 && log_) {
        log_->flushOutputs(kFlushMs, writerFd_);
        log_->writer().release(writerFd_);
    } else if (writerFd_ >= 0) {
        ::close(writerFd_); // the log and its writer have gone first, their lines written
    }
    writerFd_ = -1;
    file_.close();
}

QString TraceFiles::fileNameFor(QDate day, int part) {
    const QString number = part > 1 ? u'.' + QString::number(part) : QString();
    return kPrefix + day.toString(kDateFormat) + number + kSuffix;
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
    const qint64 bytes = line.size() + 1;
    if (written_ > 0 && written_ + bytes > partBytes_ && !openPart(part_ + 1)) return;
    written_ += bytes;
    if (log_ && writerFd_ >= 0) {
        log_->writer().add(writerFd_, line);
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
    day_ = day;
    if (!QDir().mkpath(folder_)) {
        closeFile();
        error_ = QStringLiteral("не удалось создать папку трассировки %1").arg(folder_);
        return false;
    }
    // A day that already has parts (a restart) goes on in its last one.
    int last = 1;
    for (const TraceFile& file : traceFiles(folder_))
        if (file.at.day == day) last = std::max(last, file.at.part);
    return openPart(last);
}

bool TraceFiles::openPart(int part) {
    closeFile();
    part_ = part;
    file_.setFileName(QDir(folder_).filePath(fileNameFor(day_, part)));
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error_ = QStringLiteral("не удалось открыть файл трассировки %1: %2")
                     .arg(file_.fileName(), file_.errorString());
        return false;
    }
    error_.clear();
    written_ = file_.size();
    if (log_) writerFd_ = ::dup(file_.handle());
    prune(day_);
    if (written_ > partBytes_) return openPart(part + 1);
    return true;
}

void TraceFiles::prune(QDate today) {
    const std::vector<TraceFile> files = traceFiles(folder_);
    qint64 total = 0;
    for (const TraceFile& file : files)
        total += file.info.size();
    for (const TraceFile& file : files) {
        const bool current = file.at.day == today && file.at.part == part_;
        if (current || file.at.day > today) continue;
        if (file.at.day.daysTo(today) > keepDays_ || total > maxBytes_) {
            total -= file.info.size();
            QFile::remove(file.info.filePath());
        }
    }
}
