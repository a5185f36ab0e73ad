/*
 * Writes fields as UTF-8 and joins them into one line; a;"b" becomes "a;""b""", and an empty list
 * gives just the line end.
 */
#include "devices/CsvText.h"

QByteArray CsvField(const QString& text) {
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n')) return text.toUtf8();
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

QByteArray CsvLine(const QStringList& fields) {
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i)
        line += (i ? ";" : "") + CsvField(fields[i]);
    return line + "\r\n";
}
