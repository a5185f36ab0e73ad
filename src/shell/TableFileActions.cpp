/*
 * Loads, saves and converts device table files, for the station's user and for the convert-table
 * run. The interactive paths work on the station's own table and remember the file in stablepath,
 * from which LoadRememberedTable starts the next run. A conversion is checked by CheckConvertTable
 * and done by RunConvertTable on a table of its own. Failures go through report, to the log and to
 * the prompts.
 */
#include "shell/TableFileActions.h"

#include "devices/DeviceTable.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/RunChecks.h"
#include "shell/runs/RunOperations.h"
#include "tablefiles/LoadReport.h"
#include "tablefiles/TableFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {
void report(Station& station, const QString& error) {
    station.LogPrint(QStringLiteral(" ") + error);
    station.prompts().showMessage(error);
}

bool loadFrom(Station& station, const QString& path) {
    QString error;
    LoadReport loaded;
    if (!LoadTableFile(station.table(), path, &loaded, &error)) {
        report(station, error);
        return false;
    }
    ReportTableLoad(station, loaded);
    return true;
}

void loadChosen(Station& station) {
    const QString path = station.prompts().openFileName(TableFileFilter());
    // The path is remembered after a successful load, so a file that fails to load does not
    // displace the earlier one.
    if (!path.isEmpty() && loadFrom(station, path)) station.settings().stablepath = path;
}
} // namespace

// Any value other than "tab" and "," gives a semicolon, an empty or misspelled one included.
QChar CsvSeparatorOf(const Settings& settings) {
    if (settings.CsvSeparator == QLatin1String("tab")) return u'\t';
    return settings.CsvSeparator == QLatin1String(",") ? u',' : u';';
}

void Station::LogLoadReport(const LoadReport& loaded) {
    LogPrint(QStringLiteral(" ") + loaded.summary());
    for (const QString& line : loaded.lines())
        LogPrint(QStringLiteral(" ") + line);
}

void ReportTableLoad(Station& station, const LoadReport& loaded) {
    station.LogLoadReport(loaded);
    station.prompts().showLoadReport(loaded);
}

void LoadRememberedTable(Station& station) {
    const QString remembered = station.settings().stablepath;
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile()) {
        // A remembered file that exists but fails to load is reported and the user is not asked
        // for another; the question is for an empty path or one that is no file.
        loadFrom(station, remembered);
        return;
    }
    if (station.prompts().askYesNo(
            QStringLiteral("Вопрос"),
            QStringLiteral("Не найден файл с таблицей соответствия.Открыть файл?")))
        loadChosen(station);
}

void LoadTableFromFile(Station& station) {
    loadChosen(station);
}

void SaveTableToFile(Station& station) {
    QString path = station.prompts().saveFileName(TableFileFilter());
    if (path.isEmpty()) return;
    // A name without one of the three extensions ("Таблица 1.5", "devices.bak") is an .xls.
    if (!TableFormatOfName(path)) path += QStringLiteral(".xls");
    QString error;
    // The path remembered is the one with the added extension, so the next load finds the file
    // really written.
    if (SaveTableFile(station.table(), path, CsvSeparatorOf(station.settings()), &error))
        station.settings().stablepath = path;
    else
        report(station, error);
}

// Returns the reason for refusal. The format is judged by the output name alone, before
// CheckOutputFile looks at that path.
QString CheckConvertTable(const Station&, const CommandLine& line) {
    if (line.arguments.size() != 2)
        return QStringLiteral("--run convert-table: укажите исходный файл таблицы и новый: "
                              "--run convert-table IN OUT");
    const QString out = line.arguments[1];
    if (!TableFormatOfName(out))
        return QStringLiteral("--run convert-table: неизвестный формат файла %1: ожидается .xls, "
                              ".xlsx или .csv")
            .arg(out);
    return CheckOutputFile(out);
}

int RunConvertTable(Station& station, const CommandLine& line) {
    // A local table, so a conversion leaves the station's own table and its remembered path as
    // they were.
    DeviceTable table;
    LoadReport loaded;
    QString error;
    // value() gives an empty string for a missing argument where operator[] would read out of
    // range.
    const QString out = line.arguments.value(1);
    if (!LoadTableFile(table, line.arguments.value(0), &loaded, &error)) {
        report(station, error);
        return run_exit::kFailure;
    }
    ReportTableLoad(station, loaded);
    if (!SaveTableFile(table, out, CsvSeparatorOf(station.settings()), &error)) {
        report(station, error);
        return run_exit::kFailure;
    }
    station.LogPrint(QStringLiteral(" Таблица соответствия сохранена в файл \"%1\": строк %2")
                         .arg(QDir::toNativeSeparators(out))
                         .arg(table.rowCount()));
    return run_exit::kSuccess;
}
