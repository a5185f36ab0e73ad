/*
 * Runs a full network survey without a window and returns a process exit code. Prompts are
 * answered from the options beforehand, progress goes to standard output, and a map is written at
 * the end if a file was named. The result is 0 when everything was collected and a requested map
 * succeeded, otherwise 1.
 */
#include "commands/SurveyRun.h"

#include "commands/Survey.h"
#include "shell/Station.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {
constexpr qint64 kProgressEveryMs = 1000;

MapFileWriter& mapWriter() {
    // Empty until SetMapFileWriter is called; RunSurvey tests for that before it draws.
    static MapFileWriter writer;
    return writer;
}

void printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

void SetMapFileWriter(MapFileWriter writer) {
    mapWriter() = std::move(writer);
}

int RunSurvey(Station& station, const SurveyRunOptions& options) {
    // The question and the save dialog are answered from the options.
    if (auto* scripted = dynamic_cast<ScriptedPrompts*>(&station.prompts())) {
        // The option is a negative, the prompt's answer a positive, hence the inversion.
        scripted->yes = !options.noTableRead;
        scripted->saveFile = options.out;
    }
    Survey survey(station);
    survey.saveToPathAsGiven();
    QElapsedTimer sincePrinted;
    QObject::connect(&survey, &Survey::progressChanged, &survey,
                     [&sincePrinted](const SurveyProgress& progress) {
                         // The timer is invalid until its first start, so the first update prints
                         // at once. Updates less than a second after the last printed one are
                         // dropped.
                         if (sincePrinted.isValid() && sincePrinted.elapsed() < kProgressEveryMs)
                             return;
                         sincePrinted.start();
                         printLine(SurveyProgressText(progress));
                     });
    survey.bAllNetInfoReqClick();
    // Printed outside the throttle, because the last update may have been one of those dropped.
    printLine(SurveyProgressText(survey.progress()));
    if (!options.map.isEmpty()) {
        // This text stands when no writer is installed; an installed writer is given the string to
        // replace.
        QString error = QStringLiteral("Карта не нарисована: программа собрана без окна");
        if (!mapWriter() || !mapWriter()(survey.mapInput(), options.map, &error)) {
            station.prompts().showMessage(error);
            return 1;
        }
    }
    return survey.lastAllCollected() ? 0 : 1;
}
