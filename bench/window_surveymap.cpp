// The window during and after a survey, and the network map, drawn to PNG files for a look:
//   window_surveymap [--routers N] DIR
// N = 0 (the default) surveys the default simulated network; otherwise a generated one, in
// which router 17 never answers, router 40 fails its first attempt and three routers are
// missing from the device table.
#include "SurveyFixture.h"
#include "WindowTool.h"

#include "shell/gui/MainUnit.h"
#include "survey/gui/NetworkMapPainter.h"
#include "survey/gui/NetworkMapPanel.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_surveymap", 0);
    if (!args.ok) return 2;
    const int routers = args.routers;
    const QDir& out = args.out;
    sim::Scenario scenario = SurveyFixture::defaultScenario();
    if (routers > 0) {
        scenario = sim::GenerateNetwork(routers, 7);
        scenario.routers[16].faults.silent = true;
        scenario.routers[39].faults.nakFirst = 1;
    }
    SurveyFixture fx;
    if (!fx.start(scenario, routers > 0 ? 0.01 : 0.2)) return 1;
    fx.station->setTimeScale(1.0); // the full waits
    if (routers > 0)
        for (const char* gone : {"200000005", "200000050", "200000120"})
            fx.station->table().removeRows(fx.station->table().FindRowBySN(QLatin1String(gone)), 1);
    fx.prompts.yes = true;
    fx.prompts.saveFile = out.filePath(QStringLiteral("records.txt"));

    TfrmMain window(*fx.station);
    window.resize(1500, 900);
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(2);
    window.findChild<QTabWidget*>(QStringLiteral("NetPages"))->setCurrentIndex(1);

    // Half way through the routers, the window as the user sees it.
    const int half = std::max(1, int(scenario.routers.size()) / 2);
    bool grabbed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        const int asked = int(
            fx.linesStartingWith(QStringLiteral("Сбор данных о сетевом окружении роутера")).size());
        if (!grabbed && asked >= half) {
            grabbed = true;
            window.grab().save(out.filePath(QStringLiteral("tab-running.png")));
        }
    });
    watch.start(20);
    QTimer::singleShot(50, &window, [&] {
        window.findChild<QPushButton*>(QStringLiteral("bAllNetInfoReq"))->click();
    });
    QTimer::singleShot(100, &window, [&] {
        // The run is under way; wait for its end, then draw.
        QTimer* done = new QTimer(&window);
        QObject::connect(done, &QTimer::timeout, &window, [&, done] {
            if (fx.station->fields().SurveyRunning) return;
            done->stop();
            auto* panel = window.findChild<NetworkMapPanel*>(QStringLiteral("NetMapPanel"));
            panel->refresh();
            window.grab().save(out.filePath(QStringLiteral("tab-done.png")));
            panel->grab().save(out.filePath(QStringLiteral("map-panel.png")));
            QString error;
            for (const char* name : {"map.png", "map.svg"})
                if (!SaveNetworkMap(fx.survey->mapInput(), out.filePath(QLatin1String(name)),
                                    &error))
                    std::fprintf(stderr, "%s\n", qPrintable(error));
            app.quit();
        });
        done->start(50);
    });
    return app.exec();
}
