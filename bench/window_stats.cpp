// The page "Статистика" after polling every router of the fault scenario, sorted by state,
// drawn to DIR/stats.png at 1366x768 for a look:
//   window_stats DIR
#include "ModbusSlave.h"
#include "SimOptions.h"
#include "Triggers.h"
#include "WindowTool.h"
#include "support/SimLine.h"

#include "monitor/StatsTable.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Given to both the simulator and the station, so that the delays of one and the waits of the
// other shrink in the same proportion.
constexpr double kTimeScale = 0.2;
constexpr int kRequests = 6; // per router
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_stats");
    if (!args.ok) return 2;
    const QDir& out = args.out;
    QString error;
    std::optional<sim::Scenario> scenario = FaultScenario(&error);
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
    // Addresses follow the scenario's order from 1, so router index 0 is unit 1. The request loop
    // below relies on the same i + 1.
    for (int i = 0; i < scenario->routers.size(); ++i)
        rows.push_back({scenario->routers[i].sn, {}, i + 1, {}, {}, 0, 0});
    station.table().setRows(rows);
    TfrmMain window(station);
    window.resize(1366, 768);
    window.show();
    station.AStart();
    QTcpSocket client;
    // The port is asked of the bridge itself after the start, not assumed.
    client.connectToHost(QHostAddress::LocalHost, station.bridge().Srv()->port());
    if (!client.waitForConnected(3000)) return 1;
    for (int i = 0; i < int(rows.size()); ++i)
        for (int n = 0; n < kRequests; ++n) {
            // Counts finished requests over all modems, whether they ended in a reply, a timeout
            // or a failed delivery, so a silent router moves the sum on too.
            const auto outcomes = [&station] {
                quint64 sum = 0;
                for (const ModemFigures& m : station.stats().modems())
                    sum += m.replies + m.timeouts + m.undelivered;
                return sum;
            };
            // Taken before the write, so that an outcome arriving quickly still counts as a
            // change.
            const quint64 before = outcomes();
            QByteArray read = QByteArray::fromHex("000300000001"); // holding register 0
            // The unit address replaces the leading zero byte before the CRC is added, since the
            // CRC covers it. For i = 2 the request is 03 03 00 00 00 01 and then the CRC.
            read[0] = char(i + 1);
            client.write(sim::WithModbusCrc(read));
            // One request is outstanding at a time: the next goes out once the sum grows, or after
            // 5 seconds without an outcome.
            ProcessEventsUntil([&] { return outcomes() > before; }, 5000);
        }
    ProcessEventsUntil([] { return false; }, 1000); // late replies
    auto* page = window.findChild<QWidget*>(QStringLiteral("tsStats"));
    window.findChild<QTabWidget*>(QStringLiteral("NetPages"))->setCurrentWidget(page);
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))
        ->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("tsNet")));
    auto* view = window.findChild<QTableView*>(QStringLiteral("StatsView"));
    // Sorted only after the polling, when the states have settled.
    view->sortByColumn(StatsStateColumn(), Qt::DescendingOrder);
    // Gives the view half a second of events to repaint in the new order before it is grabbed.
    ProcessEventsUntil([] { return false; }, 500);
    const QString path = out.filePath(QStringLiteral("stats.png"));
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
    station.AStop();
    return 0;
}
