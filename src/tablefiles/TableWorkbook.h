#pragma once

#include "tablefiles/XlsWriter.h"

#include <QByteArray>
#include <QString>
#include <optional>

class DeviceTable;
struct SheetCells;

// Loads the first worksheet of the workbook AXLSFile into the table: row 1 is skipped, columns
// A to G go to the items of the same position. The table changes only when the whole sheet was
// read; otherwise it stays as it was and *error names the file and the reason.
bool Xls_To_cxGrid(DeviceTable& AGrid, const QString& AXLSFile, QString* error);
// The same from a sheet already read; `source` names it in the error.
bool SheetToTable(DeviceTable& AGrid, const SheetCells& sheet, const QString& source,
                  QString* error);

// Writes the visible columns with their captions to an .xls workbook, replacing the file only
// when the whole workbook was written.
bool SaveTableToXls(const DeviceTable& table, const QString& path, QString* error);
// The .xls workbook's bytes; nothing when the table does not fit, *error naming `path`.
std::optional<QByteArray> XlsTableBytes(const DeviceTable& table, const QString& path,
                                        QString* error);

// The texts of a failed load or save, naming the file.
QString TableLoadError(const QString& path, const QString& reason);
QString TableSaveError(const QString& path, const QString& reason);
// False, with the reason, when the table has more rows than a sheet of maxRows holds (the
// header included) or a text longer than a cell holds.
bool CheckTableFits(const DeviceTable& table, int maxRows, const QString& path, QString* error);
// The captions, then the visible columns of every row; addresses below exactLimit in size as
// numbers, the others as their decimal text.
SheetRows TableSheetRows(const DeviceTable& table, qint64 exactLimit);
// Replaces the file only when all the bytes were written.
bool WriteTableFile(const QString& path, const QByteArray& bytes, QString* error);
