// Stores the survey of a generated network in a settings folder's survey history, so the
// service started on that folder has a large map to show:
//   store_survey [--routers N] DIR
// prints the stored survey's number. N = 4000 by default.
#include "GeneratedSurvey.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--routers"));
    const int routers = at >= 0 ? args.value(at + 1).toInt() : sim::kMaxGeneratedRouters;
    if (args.size() < 2 || !QDir(args.last()).exists() || routers < 1) {
        std::fprintf(stderr, "usage: store_survey [--routers N] DIR\n");
        return 2;
    }
    SurveyHistory history;
    history.setPath(QDir(args.last()).filePath(QStringLiteral("surveys.db")));
    const std::optional<qint64> id = history.store(GeneratedSurvey(sim::GenerateNetwork(routers, 7)));
    if (!id) return 1;
    std::printf("%lld\n", *id);
    return 0;
}
