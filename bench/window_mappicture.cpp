// The map picture of a generated network's survey, as `--run survey --map` writes it:
//   window_mappicture [--routers N] DIR
// writes DIR/map.png and DIR/map.svg (N = 4000 by default) and prints, for each, the time to
// lay out and write it and the file's size; then the process's peak memory. Targets at 4,000
// routers: under 2 s and 10 MB each, the process under 300 MB. The window's map pane is drawn
// too, fitted and zoomed in on one node, to DIR/pane-fitted.png and DIR/pane-node.png, with the
// time each drawing takes.
#include "GeneratedSurvey.h"
#include "WindowTool.h"

#include "survey/gui/NetworkMapPainter.h"
#include "survey/gui/NetworkMapView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_mappicture", sim::kMaxGeneratedRouters);
    if (!args.ok) return 2;
    const MapInput input = GeneratedSurvey(sim::GenerateNetwork(args.routers, 7)).input;
    int failed = 0;
    for (const char* name : {"map.png", "map.svg"}) {
        const QString path = args.out.filePath(QLatin1String(name));
        QElapsedTimer clock;
        clock.start();
        QString error;
        if (!SaveNetworkMap(input, path, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            ++failed;
            continue;
        }
        std::printf("%s: %d routers, %lld ms, %.2f MB\n", name, args.routers, clock.elapsed(),
                    QFileInfo(path).size() / 1e6);
    }
    NetworkMapView pane;
    pane.resize(1100, 640);
    pane.setInput(input);
    pane.fitToView();
    const auto grab = [&](const char* name) {
        QElapsedTimer clock;
        clock.start();
        const QPixmap picture = pane.grab();
        std::printf("%s: drawn in %lld ms\n", name, clock.elapsed());
        picture.save(args.out.filePath(QLatin1String(name)));
    };
    grab("pane-fitted.png");
    pane.markNode(QStringLiteral("200001234"));
    grab("pane-node.png");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MB\n", usage.ru_maxrss / 1024.0);
    return failed;
}
