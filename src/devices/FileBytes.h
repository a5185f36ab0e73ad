#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The whole file, or nothing with the reason in the user's language: missing, unreadable, or
// larger than maxBytes (then `tooLarge` is the reason).
std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes,
                                        const QString& tooLarge, QString* reason);
