/*
 * Reads a file in one go after three checks, each of which leaves its own text in *reason; a
 * success leaves *reason untouched.
 */
#include "devices/FileBytes.h"

#include <QFile>
#include <QFileInfo>

std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes,
                                        const QString& tooLarge, QString* reason) {
    if (!QFileInfo(path).isFile()) {
        *reason = QStringLiteral("файл не найден");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("нет доступа к файлу");
        return std::nullopt;
    }
    // The size is compared before reading, so an oversized file is not loaded; exactly maxBytes
    // still passes.
    if (file.size() > maxBytes) {
        *reason = tooLarge;
        return std::nullopt;
    }
    return file.readAll();
}
