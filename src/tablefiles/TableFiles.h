#pragma once

#include <QChar>
#include <QString>
#include <optional>

#include <QByteArray>

class DeviceTable;
struct LoadReport;
struct SheetCells;

// The device table's file formats: the Excel 97-2003 workbook, the Office Open XML workbook
// and CSV text.
enum class TableFormat { Xls, Xlsx, Csv };

// The format a file name's extension names; nothing for another extension.
std::optional<TableFormat> TableFormatOfName(const QString& path);
// Name filters of the open and save dialogs: all three formats first, then each one.
QString TableFileFilter();

// Loads the file into the table, the format told by its content (a workbook's signature) or
// else its extension. The table changes only when the whole file was read; then *report holds
// the rows loaded and the remarks. Otherwise *error names the file and the reason.
bool LoadTableFile(DeviceTable& table, const QString& path, LoadReport* report, QString* error);
// The sheet in a file's bytes of a format; nothing and the reason in Russian when unreadable.
std::optional<SheetCells> ReadTableSheet(const QByteArray& bytes, TableFormat format,
                                         QString* reason);
// A file of the format holding the visible columns; nothing when the table does not fit it,
// and *error names `path`.
std::optional<QByteArray> TableFileBytes(const DeviceTable& table, TableFormat format,
                                         const QString& path, QChar csvSeparator, QString* error);
// Saves the visible columns in the format of the file's extension, replacing the file only
// when all of it was written.
bool SaveTableFile(const DeviceTable& table, const QString& path, QChar csvSeparator,
                   QString* error);
