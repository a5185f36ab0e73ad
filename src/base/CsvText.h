#pragma once

#include <QByteArray>
#include <QStringList>

// A UTF-8 byte-order mark: spreadsheet programs take the file as UTF-8 only with it.
inline constexpr char kCsvBom[] = "\xEF\xBB\xBF";

// The field as CSV: quoted when it holds the separator, a quote or a line break.
void AppendCsvField(QString& out, const QString& field, QChar separator);

// A line of CSV as spreadsheet programs with a Russian locale read it: fields separated by ';',
// ending in CR LF.
QByteArray CsvLine(const QStringList& fields);
