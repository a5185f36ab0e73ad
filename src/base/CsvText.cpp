/*
 * Builds CSV lines field by field, quoting only where a reader would otherwise split the field
 * wrongly.
 */
#include "base/CsvText.h"

#include <algorithm>

void AppendCsvField(QString& out, const QString& field, QChar separator) {
    const bool quote = std::any_of(field.begin(), field.end(), [separator](QChar c) {
        return c == separator || c == u'"' || c == u'\n' || c == u'\r';
    });
    if (!quote) {
        out += field;
        return;
    }
    // Inner quotes are doubled, so a"b becomes "a""b". The replacement works on a copy, leaving
    // the caller's field as it was.
    out += u'"' + QString(field).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QByteArray CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) line += u';';
        AppendCsvField(line, fields[i], u';');
    }
    return line.toUtf8() + "\r\n";
}
