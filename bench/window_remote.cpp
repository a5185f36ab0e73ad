// The main window with the coordinator behind a serial device server: the simulator serving
// its line on TCP, the program connected as tcp://, then the box gone; both drawn at 1366x768
// to DIR/remote-up.png and DIR/remote-down.png for a look:
//   window_remote DIR
#include "ModemNetwork.h"
#include "SimOptions.h"
#include "TcpServerTransport.h"
#include "WindowTool.h"

#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_remote");
    if (!args.ok) return 2;
    QString error;
    std::optional<sim::Scenario> scenario = sim::LoadScenario(sim::DefaultScenarioPath(), &error);
    if (!scenario) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    sim::ModemNetwork network(*scenario, {});
    auto box = std::make_unique<sim::TcpServerTransport>(0);
    if (!box->open(&error)) return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    QObject::connect(box.get(), &sim::Transport::received, &network, &sim::ModemNetwork::receive);
    QObject::connect(&network, &sim::ModemNetwork::output, box.get(), &sim::Transport::write);
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    Station station(prompts);
    station.FormCreate(dir.path(), dir.path());
    station.setTimeScale(0.1);
    station.settings().dBCComN = QStringLiteral("tcp://127.0.0.1:%1").arg(box->port());
    station.settings().dBCTCP = 0;
    station.settings().ModbusTcpPort = 0;
    TfrmMain window(station);
    window.resize(1366, 768);
    window.show();
    station.AStart();
    ProcessEventsUntil([&] { return station.link().isOpen(); }, 5000);
    ProcessEventsUntil([] { return false; }, 3000); // the network starts
    const auto draw = [&](const char* name) {
        const QString path = args.out.filePath(QLatin1String(name));
        window.grab().save(path);
        std::printf("%s: %s\n", qPrintable(path), qPrintable(station.LinkSummary()));
    };
    draw("remote-up.png");
    box.reset();
    ProcessEventsUntil([] { return false; }, 2000);
    draw("remote-down.png");
    station.AStop();
    return 0;
}
