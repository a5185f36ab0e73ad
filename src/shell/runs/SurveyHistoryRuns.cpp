/*
 * Lists the stored surveys and compares two of them for the command line. A comparison starts
 * either from two given ids or from a survey just finished, and both ways end in the same report,
 * which prints the differences and writes the CSV. Results go to standard output, while failures
 * go through the station's prompts. The ids are checked before the run, yet the runs still handle
 * an id that is not found.
 */
#include "shell/runs/SurveyHistoryRuns.h"

#include "shell/Station.h"
#include "shell/runs/RunOperations.h"
#include "survey/SurveyHistory.h"

namespace {
constexpr int kBadIds = 2;

QString notStored(qint64 id) {
    return QStringLiteral("Обзор №%1 не найден в истории").arg(id);
}

QString heading(const SurveySummary& s) {
    return QStringLiteral("обзор №%1 от %2").arg(s.id).arg(SurveyTimeText(s));
}

// Prints the comparison and writes its CSV when asked; false when the file failed.
bool report(Station& station, const SurveyComparison& c, const SurveyRunOptions& options) {
    // Both headings are passed in one arg call, which fills the two places in a single pass, so
    // nothing inside the first heading can be taken for a place marker.
    PrintRunLine(QStringLiteral("Сравнение: %1 и %2").arg(heading(c.before), heading(c.after)));
    for (const QString& line : DifferenceLines(c.differences))
        PrintRunLine(line);
    QString error;
    // With no path the condition is already true and no file is written. Otherwise a failed write
    // leaves its reason in error.
    if (options.diffOut.isEmpty() || WriteDifferencesCsv(options.diffOut, c.differences, &error))
        return true;
    station.prompts().showMessage(error);
    return false;
}
} // namespace

int RunSurveys(Station& station, const SurveyRunOptions&) {
    SurveyHistory& history = station.history();
    // A history that cannot be used is a failure, while an empty one is a normal answer with exit
    // code 0.
    if (!history.available()) {
        station.prompts().showMessage(QStringLiteral("История обзоров недоступна"));
        return 1;
    }
    const QList<SurveySummary> surveys = history.list();
    if (surveys.isEmpty()) PrintRunLine(QStringLiteral("В истории нет обзоров"));
    // The fields are separated by tabs. A completed survey gives four of them, and a stopped one
    // has a fifth that says so.
    for (const SurveySummary& s : surveys)
        PrintRunLine(QStringLiteral("%1\t%2\tопрошено %3\tответили %4%5")
                         .arg(s.id)
                         .arg(SurveyTimeText(s))
                         .arg(s.asked)
                         .arg(s.answered)
                         .arg(s.completed ? QString() : QStringLiteral("\tостановлен")));
    return 0;
}

int RunSurveyDiff(Station& station, const SurveyRunOptions& options) {
    // A missing or malformed id becomes 0, which SurveyIdArgument never returns for a valid one,
    // as it accepts only positive numbers.
    const qint64 a = SurveyIdArgument(options.diffIds.value(0)).value_or(0);
    const qint64 b = SurveyIdArgument(options.diffIds.value(1)).value_or(0);
    const std::optional<SurveyComparison> c =
        station.history().compare(a, b, station.settings().SurveyLqThreshold);
    if (!c) {
        // Names the id that is at fault: for 3 and 9 with 3 stored it is 9. When neither is
        // stored, the first is named.
        station.prompts().showMessage(notStored(station.history().summary(a) ? b : a));
        return kBadIds;
    }
    // A CSV that could not be written ends the run here, before the map is drawn.
    if (!report(station, *c, options)) return 1;
    if (options.map.isEmpty()) return 0;
    return WriteMapFile(station, ComparisonInput(c->beforeInput, c->afterInput), options.map,
                        c->differences)
               ? 0
               : 1;
}

bool CompareAfterSurvey(Station& station, const SurveyRunOptions& options,
                        std::optional<qint64> stored) {
    SurveyHistory& history = station.history();
    // Without an id the new survey is not in the history, so there is nothing to compare from.
    if (!stored) {
        station.prompts().showMessage(
            QStringLiteral("Сравнение невозможно: обзор не сохранен в историю"));
        return false;
    }
    // The previous survey is looked up relative to the new one's own id, which is why this can
    // only be done after the new one is stored.
    const std::optional<qint64> before = options.compare == QLatin1String(kComparePrevious)
                                             ? history.previousOf(*stored)
                                             : SurveyIdArgument(options.compare);
    // True here keeps the survey's own exit code, so a first survey run with --compare previous
    // does not fail for lack of an older one.
    if (!before) {
        PrintRunLine(QStringLiteral("Нет предыдущего обзора для сравнения"));
        return true;
    }
    const std::optional<SurveyComparison> c =
        history.compare(*before, *stored, station.settings().SurveyLqThreshold);
    if (!c) {
        station.prompts().showMessage(notStored(*before));
        return false;
    }
    return report(station, *c, options);
}

QString CheckSurveyIds(const Station& station, const QStringList& ids) {
    if (!station.history().available())
        return QStringLiteral("История обзоров недоступна: сравнение невозможно");
    for (const QString& text : ids) {
        // Which survey this stands for depends on the one about to be made, so it cannot be looked
        // up yet.
        if (text == QLatin1String(kComparePrevious)) continue;
        const std::optional<qint64> id = SurveyIdArgument(text);
        if (!id) return QStringLiteral("Недопустимый номер обзора: %1").arg(text);
        if (!station.history().summary(*id)) return notStored(*id);
    }
    return {};
}
