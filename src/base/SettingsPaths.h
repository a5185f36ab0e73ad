#pragma once

#include <QString>

// The program's folder with exactly one trailing separator.
QString ExeDirFor(const QString& programFolder);

// Where settings, window state and logs live: the program's folder when it is writable,
// otherwise the per-user configuration folder. Always ends with a separator.
QString SettingsDirFor(const QString& exeDir);
