#include "commands/gui/ConfigUnit.h"
#include "devices/gui/ColorUnit.h"
#include "firmware/gui/BootloaderUnit.h"
#include "mqtt/MqttClient.h"
#include "shell/CommandLine.h"
#include "shell/HeadlessService.h"
#include "shell/Station.h"
#include "shell/gui/DialogPrompts.h"
#include "shell/gui/MainUnit.h"
#include "shell/gui/Translations.h"
#include "survey/gui/NetworkMapPainter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>

namespace {
bool wantsHeadless(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    return false;
}

int runWindow(int argc, char* argv[], const CommandLine& line) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString());
    InstallQtTranslations(app);
    DialogPrompts prompts;
    Station station(prompts);
    station.FormCreate(QCoreApplication::applicationDirPath(), line.settingsDir,
                       [&line](Settings& settings) { line.applyTo(settings); });

    TfrmMain frmMain(station);
    prompts.setParent(&frmMain);
    TForm1 Form1(station, &frmMain);
    TColorForm ColorForm(station.table(), &frmMain);
    TFormBootloader FormBootloader(station, &frmMain);
    QObject::connect(frmMain.findChild<QAction*>(QStringLiteral("bBootloader")),
                     &QAction::triggered, &FormBootloader, &TFormBootloader::showCentred);
    frmMain.show();
    if (line.start)
        QTimer::singleShot(0, &frmMain, [&frmMain] {
            frmMain.findChild<QAction*>(QStringLiteral("Start_server"))->trigger();
        });
    return app.exec();
}

int runHeadless(int argc, char* argv[], const CommandLine& line) {
    // The service needs nothing of GLib's main loop; Qt's own costs fewer system calls per
    // event, and a boot-loader exchange waits on each one.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    // Drawing a map needs fonts, so a run that draws one gets the offscreen platform.
    std::unique_ptr<QCoreApplication> application;
    if (line.survey.map.isEmpty()) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
        SetMapFileWriter(SaveNetworkMap);
    }
    QCoreApplication& app = *application;
    ConsolePrompts prompts;
    Station station(prompts);
    station.FormCreate(QCoreApplication::applicationDirPath(), line.settingsDir,
                       [&line](Settings& settings) { line.applyTo(settings); });
    ReportMissingTable(station);
    return RunHeadless(app, station, line);
}
} // namespace

int main(int argc, char* argv[]) {
    // Log lines of large reads are big and short-lived: keep such buffers on the heap instead
    // of mapping fresh pages for each one.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    // A reader of the output that ends (`| tee`, `| head`) is a failed write, which the log
    // writer handles, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("rf-daemon"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RF_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(line.error));
        return 2;
    }
    if (line.help) {
        std::printf("%s", qPrintable(line.helpText));
        return 0;
    }
    // The settings folder named on the command line is where the log and traces go too.
    if (!line.settingsDir.isEmpty() && !QDir().mkpath(line.settingsDir)) {
        std::fprintf(stderr, "rf-daemon: %s\n",
                     QStringLiteral("Невозможно создать папку настроек %1")
                         .arg(line.settingsDir)
                         .toUtf8()
                         .constData());
        return 2;
    }
    const int code =
        wantsHeadless(argc, argv) ? runHeadless(argc, argv, line) : runWindow(argc, argv, line);
    // A broker connect given up on may still run on its thread; the process tears the library
    // down after this.
    MqttClient::waitForConnectThreads(2000);
    return code;
}
