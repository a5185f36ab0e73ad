#pragma once

#include "base/EventLog.h"

#include <QStringList>

// The log's lines without their time stamps, as the tests compare them.
inline QStringList PlainLines(const EventLog& log) {
    QStringList lines = log.lines();
    for (QString& line : lines)
        if (line.size() > 13 && line[2] == u':' && line[12] == u' ') line = line.mid(13);
    return lines;
}

// The first of these lines from `from` on that starts with `start`, or -1.
inline int LineIndex(const QStringList& lines, const QString& start, int from = 0) {
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].startsWith(start)) return i;
    return -1;
}
