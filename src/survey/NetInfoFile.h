#pragma once

#include <QString>
#include <QStringList>

// Neighbourhood records as text lines. A record's key is its first 8 characters (the node's
// serial number as the address table shows it); a shorter line never matches.
QString RecordKey(const QString& record);

// Replaces the first line with the record's key, or appends the record.
void StoreRecord(QStringList& lines, const QString& record);

// The survey's save: the lines replace the file. False with a reason in the user's language.
bool WriteRecordFile(const QString& path, const QStringList& lines, QString* error);

// "Сохранить в файл": the record replaces the file's line with its key, or is appended; a
// missing file gets the record as its only line.
bool MergeRecordIntoFile(const QString& path, const QString& record, QString* error);

// The save dialog's default extension: a name without one gets ".txt".
QString WithTextSuffix(const QString& path);
