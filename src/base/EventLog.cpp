#include "base/EventLog.h"

#include <QDateTime>
#include <QSaveFile>

namespace {
constexpr qint64 kMsPerMinute = 60 * 1000;
constexpr qint64 kMsPerDay = 24 * 60 * kMsPerMinute;

// The local time of day. The offset from UTC is looked up once a minute: the C library checks
// the time zone file on every local-time conversion, which would dominate a busy log.
QTime localTimeOfDay() {
    static qint64 offsetMs = 0;
    static qint64 offsetValidUntil = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= offsetValidUntil) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
        offsetValidUntil = now - now % kMsPerMinute + kMsPerMinute;
    }
    const qint64 ofDay = ((now + offsetMs) % kMsPerDay + kMsPerDay) % kMsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ofDay));
}
} // namespace

EventLog::EventLog(QObject* parent) : QObject(parent), clock_(localTimeOfDay) {}

EventLog::~EventLog() = default;

QString EventLog::Stamp(QTime time) {
    QString text;
    AppendStamp(text, time);
    return text;
}

void EventLog::AppendStamp(QString& text, QTime time) {
    // Built by hand: this runs for every line, thousands of times a second.
    const qsizetype at = text.size();
    text.resize(at + 13);
    QChar* out = text.data() + at;
    const int parts[] = {time.hour(), time.minute(), time.second()};
    for (int part : parts) {
        *out++ = QChar(u'0' + part / 10);
        *out++ = QChar(u'0' + part % 10);
        *out++ = u':';
    }
    const int ms = time.msec();
    *out++ = QChar(u'0' + ms / 100);
    *out++ = QChar(u'0' + ms / 10 % 10);
    *out++ = QChar(u'0' + ms % 10);
    *out = u' ';
}

void EventLog::LogPrint(const QString& str) {
    LogPrintWith([&str](QString& line) { line += str; });
}

void EventLog::LogPlain(const QString& str) {
    LogPlainWith([&str](QString& line) { line += str; });
}

QString& EventLog::startLine(bool stamped) {
    line_.truncate(0); // keeps the buffer
    if (stamped) AppendStamp(line_, clock_());
    return line_;
}

void EventLog::finishLine() {
    for (int fd : outputs_)
        writer_->add(fd, line_);
    if (keepLines_) {
        if (lines_.size() >= maxLines_) lines_.removeFirst();
        lines_.append(QString(line_.constData(), line_.size()));
        const QString line = lines_.constLast();
        Q_EMIT lineAdded(line);
        return;
    }
    // A receiver that logs a line of its own gets a fresh buffer; one that keeps this line
    // shares it, and then it is not reused.
    QString line = std::move(line_);
    Q_EMIT lineAdded(line);
    if (line.isDetached()) line_ = std::move(line);
}

void EventLog::setOutputLimit(qsizetype bytes) {
    outputLimit_ = bytes;
    if (writer_) writer_->setLimit(bytes);
}

void EventLog::printTo(int fd) {
    writer();
    outputs_.push_back(fd);
}

LogWriter& EventLog::writer() {
    if (!writer_) writer_ = std::make_unique<LogWriter>(outputLimit_);
    return *writer_;
}

bool EventLog::flushOutputs(int timeoutMs, int fd) {
    return !writer_ || writer_->flush(timeoutMs, fd);
}

void EventLog::setMaxLines(int maxLines) {
    maxLines_ = qMax(1, maxLines);
    if (lines_.size() > maxLines_) lines_.remove(0, lines_.size() - maxLines_);
}

void EventLog::clear() {
    lines_.clear();
    Q_EMIT cleared();
}

bool EventLog::saveTo(const QString& path, QString* error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = tr("Не удалось сохранить лог в файл %1: %2").arg(path, file.errorString());
        return false;
    }
    for (const QString& line : lines_) {
        file.write(line.toUtf8());
        file.write("\n");
    }
    if (!file.commit()) {
        if (error)
            *error = tr("Не удалось сохранить лог в файл %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
