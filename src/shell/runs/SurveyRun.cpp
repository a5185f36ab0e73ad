#include "shell/runs/SurveyRun.h"

#include "shell/Station.h"
#include "shell/runs/RunOperations.h"
#include "shell/runs/SurveyHistoryRuns.h"
#include "survey/Survey.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
constexpr qint64 kProgressEveryMs = 1000;

MapFileWriter& mapWriter() {
    static MapFileWriter writer;
    return writer;
}

} // namespace

std::optional<qint64> SurveyIdArgument(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id <= 0) return std::nullopt;
    return id;
}

void SetMapFileWriter(MapFileWriter writer) {
    mapWriter() = std::move(writer);
}

bool WriteMapFile(Station& station, const MapInput& input, const QString& path,
                  const std::vector<SurveyDifference>& differences) {
    QString error = QStringLiteral("Карта не нарисована: программа собрана без окна");
    if (mapWriter() && mapWriter()(input, path, &error, differences)) return true;
    station.prompts().showMessage(error);
    return false;
}

int RunSurvey(Station& station, const SurveyRunOptions& options) {
    // The question and the save dialog are answered from the options.
    if (auto* scripted = dynamic_cast<ScriptedPrompts*>(&station.prompts())) {
        scripted->yes = !options.noTableRead;
        scripted->saveFile = options.out;
    }
    Survey survey(station);
    survey.saveToPathAsGiven();
    // At most once a second, also while a node keeps the run waiting (a router's report may
    // take many minutes), so the run never looks hung; the last line once.
    QElapsedTimer sincePrinted;
    QString lastPrinted;
    const auto print = [&](const SurveyProgress& progress, bool last) {
        if (!last && sincePrinted.isValid() && sincePrinted.elapsed() < kProgressEveryMs) return;
        const QString text = SurveyProgressText(progress);
        if (text == lastPrinted) return;
        sincePrinted.start();
        lastPrinted = text;
        PrintRunLine(text);
    };
    QObject::connect(&survey, &Survey::progressChanged, &survey,
                     [&print](const SurveyProgress& progress) { print(progress, false); });
    QTimer waiting;
    QObject::connect(&waiting, &QTimer::timeout, &survey, [&] {
        if (survey.running()) print(survey.progress(), false);
    });
    waiting.start(int(kProgressEveryMs / 4)); // a coarse timer may fire a little early
    survey.bAllNetInfoReqClick();
    waiting.stop();
    print(survey.progress(), true);
    if (!options.map.isEmpty() && !WriteMapFile(station, survey.mapInput(), options.map)) return 1;
    if (!survey.lastSaved()) return 1;
    const int code = survey.lastAllCollected() ? 0 : 1;
    if (options.compare.isEmpty()) return code;
    return CompareAfterSurvey(station, options, survey.lastStoredId()) ? code : 1;
}
