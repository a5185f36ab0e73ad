#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Conversions of a cell value (empty, number or text, from a sheet or an editor) to the types
// of the device table's columns. An empty cell gives an empty value.

QString CellToText(const QVariant& cell);

// False when the cell holds something that is not a whole number in the 64-bit range.
bool CellToInt64(const QVariant& cell, std::optional<qint64>* value);
