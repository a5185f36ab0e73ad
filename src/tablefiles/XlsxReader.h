#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct SheetCells;

// The most bytes a workbook's parts may unpack to, all together: a larger workbook is refused
// rather than unpacked (a few kilobytes of zip can claim gigabytes).
inline constexpr qint64 kXlsxMaxUnpacked = qint64(256) << 20;

// Reads the first worksheet of an Office Open XML workbook (.xlsx): shared and inline
// strings, numbers, booleans; formulas by their cached values. At most maxColumns columns are
// kept. On failure: nothing, and the reason in Russian in *reason.
std::optional<SheetCells> ReadXlsxWorksheet(const QByteArray& file, int maxColumns, QString* reason,
                                            qint64 maxUnpacked = kXlsxMaxUnpacked);
