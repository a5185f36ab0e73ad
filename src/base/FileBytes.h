#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The whole file, or nothing with the reason in the user's language: missing, unreadable, or
// larger than maxBytes (then `tooLarge` is the reason).
std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes,
                                        const QString& tooLarge, QString* reason);
// Replaces the file with the bytes only when all of them were written: a failed write leaves
// the old file whole. False with the reason in the user's language (when reason is given).
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* reason);
// The warning for a file of secrets that users other than its owner may read, or an empty text.
QString ExposedSecretWarning(const QString& path, const QString& what);
