#pragma once

#include <QChar>
#include <QString>
#include <optional>

class DeviceTable;
struct LoadReport;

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
// Saves the visible columns in the format of the file's extension, replacing the file only
// when all of it was written.
bool SaveTableFile(const DeviceTable& table, const QString& path, QChar csvSeparator,
                   QString* error);
