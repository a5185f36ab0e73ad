// The page "Статистика" after polling every router of the fault scenario, sorted by state,
// drawn to DIR/stats.png at 1366x768 for a look:
//   window_stats DIR
#include "ModbusSlave.h"
#include "SimOptions.h"
#include "Triggers.h"
#include "support/SimLine.h"

#include "monitor/StatsTable.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

namespace {
constexpr double kTimeScale = 0.2;
constexpr int kRequests = 6; // per router

void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(app.arguments().last());
    if (app.arguments().size() < 2 || !out.exists()) {
        std::fprintf(stderr, "usage: window_stats DIR\n");
        return 2;
    }
    QString error;
    std::optional<sim::Scenario> scenario =
        sim::LoadScenario(sim::BuiltInScenario(QLatin1String(sim::triggers::kScenario)), &error);
    if (!scenario) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    QTemporaryDir dir;
    sim::SimSettings settings;
    settings.timeScale = kTimeScale;
    SimLine line(*scenario, settings, dir.filePath(QStringLiteral("ttyRF")));
    if (!line.pty.open(&error)) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    ScriptedPrompts prompts;
    Station station(prompts);
    station.setTimeScale(kTimeScale);
    line.configure(station.settings());
    station.settings().eReplyTimeout = 1;
    station.settings().cbOnePerModem = true;
    std::vector<DeviceRow> rows;
    for (int i = 0; i < scenario->routers.size(); ++i)
        rows.push_back({scenario->routers[i].sn, {}, i + 1, {}, {}, 0, 0});
    station.table().setRows(rows);
    TfrmMain window(station);
    window.resize(1366, 768);
    window.show();
    station.AStart();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, station.bridge().Srv()->port());
    if (!client.waitForConnected(3000)) return 1;
    for (int i = 0; i < int(rows.size()); ++i)
        for (int n = 0; n < kRequests; ++n) {
            const auto outcomes = [&station] {
                quint64 sum = 0;
                for (const ModemFigures& m : station.stats().modems())
                    sum += m.replies + m.timeouts;
                return sum;
            };
            const quint64 before = outcomes();
            QByteArray read = QByteArray::fromHex("000300000001"); // holding register 0
            read[0] = char(i + 1);
            client.write(sim::WithModbusCrc(read));
            waitFor([&] { return outcomes() > before; }, 5000);
        }
    waitFor([] { return false; }, 1000); // late replies
    auto* page = window.findChild<QWidget*>(QStringLiteral("tsStats"));
    window.findChild<QTabWidget*>(QStringLiteral("NetPages"))->setCurrentWidget(page);
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))
        ->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("tsNet")));
    auto* view = window.findChild<QTableView*>(QStringLiteral("StatsView"));
    view->sortByColumn(StatsStateColumn(), Qt::DescendingOrder);
    waitFor([] { return false; }, 500);
    const QString path = out.filePath(QStringLiteral("stats.png"));
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
    station.AStop();
    return 0;
}
