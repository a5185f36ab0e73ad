// The comparison of two surveys in the window, drawn to PNG files for a look:
//   window_surveyhistory [--routers N] DIR
// A generated network of N routers (default 200) is surveyed, then changed (a router silent,
// two moved to other parents, one link cut, one weakened) and surveyed again; the window at
// 1366x768 shows their comparison on the map and in the table.
#include "ScenarioChanges.h"
#include "SurveyFixture.h"
#include "WindowTool.h"

#include "shell/gui/MainUnit.h"
#include "survey/SurveyHistory.h"
#include "survey/gui/NetworkMapPainter.h"
#include "survey/gui/NetworkMapPanel.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>

namespace {
sim::Neighbour* neighbour(sim::Router& r, const QString& sn) {
    for (sim::Neighbour& n : r.neighbours)
        if (n.sn == sn) return &n;
    return nullptr;
}

sim::Router* router(sim::Scenario& s, const QString& sn) {
    for (sim::Router& r : s.routers)
        if (r.sn == sn) return &r;
    return nullptr;
}

// A link between two routers that are neither parent nor child of each other, from `from` on.
std::pair<sim::Neighbour*, sim::Neighbour*> siblingLink(sim::Scenario& s, qsizetype from) {
    for (qsizetype i = from; i < s.routers.size(); ++i)
        for (sim::Neighbour& n : s.routers[i].neighbours)
            if ((n.relation & 0x0F) >= kRelSibling)
                if (sim::Router* other = router(s, n.sn))
                    if (sim::Neighbour* back = neighbour(*other, s.routers[i].sn))
                        return {&n, back};
    return {nullptr, nullptr};
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_surveyhistory", 200);
    if (!args.ok) return 2;
    const int routers = args.routers;
    const QDir& out = args.out;
    const sim::Scenario first = sim::GenerateNetwork(routers, 7);
    sim::Scenario second = first;
    const auto a = MoveRouter(second, second.routers.size() / 3);
    const auto b = MoveRouter(second, 2 * second.routers.size() / 3);
    if (!a || !b) return 1;
    SilenceRouter(second, {a->sn, a->oldParent, a->newParent, b->sn, b->oldParent, b->newParent},
                  second.routers.size() / 2);
    // A new wall between two routers: their link is gone; another one only weaker.
    if (auto [x, y] = siblingLink(second, 10); x && y) {
        const QString left = y->sn, right = x->sn;
        router(second, left)->neighbours.removeIf([&](const auto& n) { return n.sn == right; });
        router(second, right)->neighbours.removeIf([&](const auto& n) { return n.sn == left; });
    }
    if (auto [x, y] = siblingLink(second, 60); x && y) {
        x->linkQuality = quint8(x->linkQuality / 3);
        y->linkQuality = quint8(y->linkQuality / 3);
    }

    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("surveys.db"));
    if (!SurveyInto(history, first, 0.01)) return 1;
    SurveyFixture fx;
    fx.historyPath = history;
    if (!fx.start(second, 0.01)) return 1;
    fx.prompts.yes = true;
    fx.survey->bAllNetInfoReqClick();

    TfrmMain window(*fx.station);
    window.resize(1366, 768);
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(2);
    window.findChild<QTabWidget*>(QStringLiteral("NetPages"))->setCurrentIndex(1);
    window.findChild<QTabWidget*>(QStringLiteral("NetInfoSides"))->setCurrentIndex(1);
    auto* list = window.findChild<QTableView*>(QStringLiteral("SurveyList"));
    list->selectRow(0);
    window.findChild<QPushButton*>(QStringLiteral("bCompare"))->click();
    QApplication::processEvents();
    window.grab().save(out.filePath(QStringLiteral("compare-window.png")));
    window.findChild<NetworkMapPanel*>(QStringLiteral("NetMapPanel"))
        ->grab()
        .save(out.filePath(QStringLiteral("compare-map-panel.png")));
    window.findChild<QTableView*>(QStringLiteral("DiffView"))
        ->grab()
        .save(out.filePath(QStringLiteral("compare-table.png")));
    const auto c = fx.station->history().compare(1, 2);
    const auto older = fx.station->history().load(1);
    const auto newer = fx.station->history().load(2);
    QString error;
    if (c && older && newer &&
        !SaveNetworkMap(ComparisonInput(older->input, newer->input),
                        out.filePath(QStringLiteral("compare-map.png")), &error, c->differences))
        std::fprintf(stderr, "%s\n", qPrintable(error));
    if (c)
        for (const QString& line : DifferenceLines(c->differences))
            std::printf("%s\n", qPrintable(line));
    return 0;
}
