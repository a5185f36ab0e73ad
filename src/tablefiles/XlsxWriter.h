#pragma once

#include "tablefiles/XlsWriter.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The most rows a worksheet of an .xlsx workbook holds.
inline constexpr int kXlsxMaxRows = 1048576;

// An .xlsx workbook with one worksheet holding the rows: the first row bold and frozen as the
// header, the given columns formatted as text (so typed values keep leading zeros), column
// widths fitted to the texts. On failure: nothing, and the reason in Russian in *reason.
std::optional<QByteArray> BuildXlsxWorkbook(const SheetRows& rows,
                                            const std::vector<int>& textColumns, QString* reason);
