/*
 * Decides whether a run operation may start, answering with the reason to refuse it or an empty
 * text to let it go on. The checks look at the command line, the device table, the stored surveys
 * and the disk, and the rows in RunOperations.cpp tie them to their operations. Where a check has
 * several steps, the first reason found is returned and the rest are not tried.
 */
#include "shell/runs/RunChecks.h"

#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/SurveyHistoryRuns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The text in what lands in the middle of the message, so callers pass a phrase that reads on
// after the colon.
QString needsCoordinator(const Station& station, const QString& what) {
    if (!station.table().FindCoordinatorSN(DeviceTable::Pick::First).isEmpty()) return {};
    return QStringLiteral("Не задан координатор: %1 нужна таблица с координатором (--table)")
        .arg(what);
}
// The map and the differences, when asked for.
QString checkSurveyFiles(const CommandLine& line) {
    // An empty path means the file was not asked for, and it passes without touching the disk.
    for (const QString& path : {line.survey.map, line.survey.diffOut})
        if (QString error = path.isEmpty() ? QString() : CheckOutputFile(path); !error.isEmpty())
            return error;
    return {};
}
} // namespace

QString CheckOutputFile(const QString& path) {
    const QFileInfo info(path);
    const QString cannot = QStringLiteral("Невозможно записать файл %1: ").arg(path);
    if (!info.absoluteDir().exists())
        return cannot +
               QStringLiteral("нет папки %1").arg(QDir::toNativeSeparators(info.absolutePath()));
    if (info.isDir()) return cannot + QStringLiteral("это папка");
    // Must be taken before the open, because Append creates a missing file. It decides the removal
    // below, so a file the user already had is kept with its contents.
    const bool existed = info.exists();
    QFile file(path);
    // Append leaves an existing file as it is; a new one is removed again.
    if (!file.open(QIODevice::Append)) return cannot + file.errorString();
    file.close();
    if (!existed) file.remove();
    return {};
}

QString CheckReadConfig(const Station& station, const CommandLine&) {
    return needsCoordinator(station, QStringLiteral("для чтения режима RS-485"));
}

QString CheckWriteConfig(const Station& station, const CommandLine& line) {
    // Of the settings that can be written only --rs485 needs the coordinator's row, so a run
    // without it passes with no such row in the table.
    if (!line.configWrite.rs485Normal) return {};
    return needsCoordinator(station, QStringLiteral("для --rs485"));
}

QString CheckFlash(const Station&, const CommandLine& line) {
    if (line.firmware.isEmpty())
        return QStringLiteral("--run flash: укажите файл прошивки: --firmware FILE");
    if (!QFileInfo(line.firmware).isFile())
        return QStringLiteral("--run flash: не найден файл прошивки %1").arg(line.firmware);
    return {};
}

QString CheckAddressTable(const Station&, const CommandLine& line) {
    return CheckOutputFile(line.networkRun.out);
}

QString CheckSurvey(const Station& station, const CommandLine& line) {
    if (QString error = CheckOutputFile(line.survey.out); !error.isEmpty()) return error;
    // An empty compare means no comparison was asked for, and then the history need not be
    // available.
    if (!line.survey.compare.isEmpty())
        if (QString error = CheckSurveyIds(station, {line.survey.compare}); !error.isEmpty())
            return error;
    return checkSurveyFiles(line);
}

QString CheckSurveyDiff(const Station& station, const CommandLine& line) {
    if (QString error = CheckSurveyIds(station, line.survey.diffIds); !error.isEmpty())
        return error;
    return checkSurveyFiles(line);
}

QString CheckCoordinatorRow(const Station& station, const CommandLine& line) {
    // Several operations share this check, so the message takes the name from the command line.
    return needsCoordinator(station, QStringLiteral("для --run ") + line.run);
}
