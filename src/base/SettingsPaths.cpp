#include "base/SettingsPaths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
QString withSeparator(QString dir) {
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}
} // namespace

QString ExeDirFor(const QString& programFolder) {
    return withSeparator(QDir::fromNativeSeparators(programFolder));
}

QString SettingsDirFor(const QString& exeDir) {
    // Try a file: permission bits alone say "writable" to root even on read-only mounts.
    QTemporaryFile probe(withSeparator(exeDir) + QStringLiteral(".write-probe-XXXXXX"));
    if (probe.open()) return withSeparator(exeDir);
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(userDir);
    return withSeparator(userDir);
}
