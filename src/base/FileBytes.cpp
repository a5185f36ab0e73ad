/*
 * Reads and replaces whole files, turning failures into short reasons for the user, and warns
 * about secrets others can read. The reading side writes through reason unchecked, so it needs a
 * valid pointer; the writing side accepts null.
 */
#include "base/FileBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString saveFailure(QFileDevice::FileError error) {
    switch (error) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return QStringLiteral("нет доступа к файлу или папке");
    case QFileDevice::ResourceError:
        return QStringLiteral("нет места на диске");
    default:
        return QStringLiteral("ошибка записи");
    }
}
} // namespace

std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes,
                                        const QString& tooLarge, QString* reason) {
    // Also turns away directories, which exist but are not files.
    if (!QFileInfo(path).isFile()) {
        *reason = QStringLiteral("файл не найден");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("нет доступа к файлу");
        return std::nullopt;
    }
    // Checked before reading, so an oversized file is never loaded into memory; a file of exactly
    // maxBytes passes.
    if (file.size() > maxBytes) {
        *reason = tooLarge;
        return std::nullopt;
    }
    return file.readAll();
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* reason) {
    QSaveFile file(path);
    // The order matters: commit, which puts the new file in place of the old, is reached only
    // after a complete write.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (reason) *reason = saveFailure(file.error());
    return false;
}

QString ExposedSecretWarning(const QString& path, const QString& what) {
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    // One of the two read bits is enough for the warning. A missing file has no permissions set
    // and gives the empty text.
    if (!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther))) return {};
    return QStringLiteral("%1 %2 могут читать другие пользователи: оставьте чтение только "
                          "владельцу (chmod 600)")
        .arg(what, path);
}
