#pragma once

#include <QByteArray>
#include <QStringList>

// CSV as spreadsheet programs with a Russian locale read it: fields separated by ';', quoted
// when they hold a separator, a quote or a line break; lines end in CR LF.
QByteArray CsvField(const QString& text);
QByteArray CsvLine(const QStringList& fields);
