#pragma once

#include "tablefiles/XlsWriter.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>

struct SheetCells;

// The separators a table's CSV file may use; the load picks the one its header line holds most.
inline constexpr char16_t kCsvSeparators[] = {u';', u',', u'\t'};
inline constexpr QChar kDefaultCsvSeparator = u';';

// Reads a CSV file (RFC 4180 quoting, UTF-8 with or without a byte-order mark, "," ";" or tab
// as separator) as a sheet of text cells, keeping at most maxColumns columns. On failure:
// nothing, and the reason in Russian in *reason.
std::optional<SheetCells> ReadCsvSheet(const QByteArray& file, int maxColumns, QString* reason);

// The rows as a CSV file: UTF-8 with a byte-order mark, the separator given, CRLF line ends,
// fields quoted where they hold the separator, a quote or a line break.
QByteArray BuildCsv(const SheetRows& rows, QChar separator);
