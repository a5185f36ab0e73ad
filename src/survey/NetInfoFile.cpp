/*
 * Keeps neighbourhood records in a text file, one per line. MergeRecordIntoFile reads the old
 * lines, lets StoreRecord replace or append one, and hands the list to WriteRecordFile, which
 * rewrites the whole file.
 */
#include "survey/NetInfoFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr int kKeyLength = 8;

QString failure(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason);
}
} // namespace

QString RecordKey(const QString& record) {
    return record.size() < kKeyLength ? QString() : record.left(kKeyLength);
}

// A record shorter than the key length has an empty key, so it is appended even if an identical
// line is present.
void StoreRecord(QStringList& lines, const QString& record) {
    const QString key = RecordKey(record);
    for (QString& line : lines)
        if (!key.isEmpty() && RecordKey(line) == key) {
            line = record;
            return;
        }
    lines.append(record);
}

bool WriteRecordFile(const QString& path, const QStringList& lines, QString* error) {
    // Written aside and renamed, so a failed write leaves the old file whole.
    QSaveFile file(path);
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\n";
    // A short write or a failed commit() falls through to the error; without a commit the old file
    // is not replaced.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error) *error = failure(path, file.errorString());
    return false;
}

bool MergeRecordIntoFile(const QString& path, const QString& record, QString* error) {
    QStringList lines;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("Не удалось прочитать файл %1: %2")
                             .arg(path, file.errorString());
            return false; // the file stays as it is
        }
        lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n"));
        for (QString& line : lines)
            if (line.endsWith(u'\r')) line.chop(1);
        // Splitting "a\nb\n" gives "a", "b" and an empty piece; keeping that piece would put a
        // blank line before the next appended record.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }
    StoreRecord(lines, record);
    return WriteRecordFile(path, lines, error);
}

QString WithTextSuffix(const QString& path) {
    // An empty path stays empty, so callers can still recognise a cancelled dialog. "net.v2"
    // already has the suffix "v2" and is left alone.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + QStringLiteral(".txt");
}
