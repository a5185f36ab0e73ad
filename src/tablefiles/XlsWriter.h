#pragma once

#include <QByteArray>
#include <QVariant>
#include <vector>

// The most rows a worksheet of an Excel 97-2003 workbook holds.
inline constexpr int kXlsMaxRows = 65536;
// The longest text a cell holds.
inline constexpr int kXlsMaxText = 32767;

// Cells of one worksheet by rows from A1: an empty QVariant is a blank cell, a number a
// numeric cell, a text a Unicode text cell.
using SheetRows = std::vector<std::vector<QVariant>>;

// A complete .xls file (BIFF8 in an OLE2 compound file) with one worksheet holding the cells.
// At most kXlsMaxRows rows, 256 columns and kXlsMaxText characters per text are written.
QByteArray BuildXlsWorkbook(const SheetRows& rows);
