#include "shell/EventLog.h"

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

QString EventLog::Stamp(QTime time) {
    // Built by hand: this runs for every line, thousands of times a second.
    const int parts[] = {time.hour(), time.minute(), time.second()};
    QString text(13, u' ');
    QChar* out = text.data();
    for (int part : parts) {
        *out++ = QChar(u'0' + part / 10);
        *out++ = QChar(u'0' + part % 10);
        *out++ = u':';
    }
    const int ms = time.msec();
    *out++ = QChar(u'0' + ms / 100);
    *out++ = QChar(u'0' + ms / 10 % 10);
    *out++ = QChar(u'0' + ms % 10);
    return text;
}

void EventLog::LogPrint(const QString& str) {
    append(Stamp(clock_()) + str);
}

void EventLog::LogPlain(const QString& str) {
    append(str);
}

void EventLog::append(QString line) {
    if (keepLines_) {
        if (lines_.size() >= maxLines_) lines_.removeFirst();
        lines_.append(line);
    }
    Q_EMIT lineAdded(line);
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
