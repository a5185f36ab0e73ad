// The page "Показания" with a day of the simulator's readings behind it (stored as the poller
// would have stored them every five minutes), then polled live for a moment; meter 2's power
// drawn over the day, to DIR/readings.png at 1366x768 for a look:
//   window_readings DIR
#include "MeterValues.h"
#include "SimOptions.h"
#include "WindowTool.h"
#include "support/SimLine.h"

#include "readings/gui/ReadingsModel.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QApplication>
#include <QDateTime>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Five minutes is 300000 ms, so a full day holds 288 steps.
constexpr qint64 kStepMs = 5 * 60 * 1000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// What a poll of the shipped map would have read from the simulated meter at that moment.
MeterReading pastReading(int meter, qint64 at) {
    // The simulator's values are computed for the given moment, so the stored history follows the
    // same curves as the live polling that comes after it.
    const sim::MeterValues live(quint8(meter), at);
    // The result of the lookup is dereferenced unchecked, so only registers that the simulated
    // meter has may be asked for here. Widening to quint32 lets a high word be shifted by 16
    // without overflowing a signed int.
    const auto word = [&live](quint8 f, int a) { return quint32(*live.word(f, a)); };
    const auto real = [&word](int a) {
        // Two registers make one float, high word first: 0x4366 and 0x0000 join to 0x43660000,
        // which is 230.0.
        return double(std::bit_cast<float>(word(4, a) << 16 | word(4, a + 1)));
    };
    // The serial is built from a single digit, so meter 2 gives 200000002, the same serial as its
    // row in the device table. Energy is a 32-bit count of hundredths: 12345 becomes 123.45 kWh.
    return {QStringLiteral("20000000%1").arg(meter),
            meter,
            QStringLiteral("instant"),
            at,
            {{QStringLiteral("energy_import"), (word(3, 200) << 16 | word(3, 201)) / 100.0,
              QStringLiteral("kWh")},
             {QStringLiteral("voltage"), real(100), QStringLiteral("V")},
             {QStringLiteral("current"), real(102), QStringLiteral("A")},
             {QStringLiteral("power"), real(104), QStringLiteral("kW")}}};
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_readings");
    if (!args.ok) return 2;
    QString error;
    std::optional<sim::Scenario> scenario = sim::LoadScenario(sim::DefaultScenarioPath(), &error);
    if (!scenario) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    QTemporaryDir dir;
    SimLine line(*scenario, {}, dir.filePath(QStringLiteral("ttyRF")));
    if (!line.pty.open(&error)) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    ScriptedPrompts prompts;
    Station station(prompts);
    station.FormCreate(dir.path(), dir.path());
    line.configure(station.settings());
    station.settings().Polling = true;
    std::vector<DeviceRow> rows =
        RowsFor({"200000001", "200000002", "200000003", "200000004", "200000005", "200000006"});
    for (DeviceRow& row : rows)
        row.type = QStringLiteral("ОРНИК-совместимый");
    station.table().setRows(rows);
    // The store has to be open before the loop below adds the history to it.
    if (!station.openReadingsStore()) return 1;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Each meter gets 287 readings, from 24 hours ago to ten minutes ago, which leaves a gap
    // before the live ones.
    for (int meter = 1; meter <= 6; ++meter)
        for (qint64 at = now - kDayMs; at < now - kStepMs; at += kStepMs)
            station.readings().store().add(pastReading(meter, at));
    station.readings().store().flush();

    TfrmMain window(station);
    window.resize(1366, 768);
    window.show();
    station.AStart();
    // The outcome of the wait is not checked: with fewer than 12 live readings the picture is
    // still drawn, from the stored day.
    ProcessEventsUntil([&station] { return station.readings().poller().figures().readings >= 12; },
                       10000);
    auto* page = window.findChild<QWidget*>(QStringLiteral("tsReadings"));
    window.findChild<QTabWidget*>(QStringLiteral("NetPages"))->setCurrentWidget(page);
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))
        ->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("tsNet")));
    // The condition is never true, so events simply run for the whole 1200 ms and the page can
    // fill before its rows are searched.
    ProcessEventsUntil([] { return false; }, 1200);
    auto* view = window.findChild<QTableView*>(QStringLiteral("ReadingsView"));
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        const auto cell = [&](int c) { return view->model()->index(r, c).data().toString(); };
        // Serial and register together pick out the row; if none matches, the current row stays as
        // it was.
        if (cell(ReadingsModel::SN) == u"200000002" && cell(ReadingsModel::Register) == u"power") {
            view->setCurrentIndex(view->model()->index(r, 0));
            break;
        }
    }
    ProcessEventsUntil([] { return false; }, 500);
    const QString path = args.out.filePath(QStringLiteral("readings.png"));
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
    // Polling ends while the window and the station both still exist; the window is then destroyed
    // first, as it was declared last.
    station.AStop();
    return 0;
}
