#include "shell/HeadlessService.h"

#include "base/EventLog.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/RunOperations.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

void ConsolePrompts::showMessage(const QString& text) {
    ScriptedPrompts::showMessage(text);
    std::fprintf(stderr, "rf-daemon: %s\n", text.toUtf8().constData());
}

void ConsolePrompts::showLoadReport(const LoadReport& report) {
    ScriptedPrompts::showLoadReport(report);
    std::fprintf(stderr, "rf-daemon: %s\n", report.summary().toUtf8().constData());
}

void ReportMissingTable(const Station& station) {
    const QString named = station.settings().stablepath;
    if (!named.isEmpty() && !QFileInfo(named).isFile())
        std::fprintf(stderr, "rf-daemon: не найден файл таблицы соответствия %s\n",
                     QDir::toNativeSeparators(named).toUtf8().constData());
}

namespace {
void PrintLogLines(QCoreApplication& app, EventLog& log, bool withOperation) {
    // What start-up logged before the printer existed goes first.
    const QStringList earlier = log.lines();
    log.clear();
    log.setKeepLines(false);
    if (!withOperation) {
        // The service: the writer thread prints, so a reply never waits for standard output.
        std::fflush(stdout);
        log.printTo(STDOUT_FILENO);
        for (const QString& line : earlier)
            log.writer().add(STDOUT_FILENO, line);
        return;
    }
    // An operation prints progress lines of its own between the log's: one stream keeps their
    // order. Lines written while the loop is awake leave in one write, just before it sleeps.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (const QString& line : earlier)
        WriteRunLine(line);
    std::fflush(stdout);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &app, [] { std::fflush(stdout); });
    QObject::connect(&log, &EventLog::lineAdded, &app, WriteRunLine);
}

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}
} // namespace

int RunHeadless(QCoreApplication& app, Station& station, const CommandLine& line) {
    const RunOperationRow* operation = FindRunOperation(line.run);
    if (operation && operation->check)
        if (const QString why = operation->check(station, line); !why.isEmpty()) {
            std::fprintf(stderr, "rf-daemon: %s\n", why.toUtf8().constData());
            return run_exit::kBadOptions;
        }
    PrintLogLines(app, station.log(), operation != nullptr);

    // An operation on files or stored data alone runs without the link.
    if (operation && !operation->needsLink) {
        const int code = operation->run(station, line);
        std::fflush(stdout);
        return code;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    bool stopRequested = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        stopRequested = true;
        // The stop's own lines wait for a slow reader rather than go: the process waits for
        // it anyway before it ends.
        station.log().setOutputLimit(std::numeric_limits<qsizetype>::max());
        station.AStop();
        app.exit(0);
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    station.global().TransparentMode = line.transparent;
    // One operation needs no application clients, and none may slip a request into it.
    station.setClientServers(!operation);
    station.AStart();
    if (!station.fields().b_start) return 1;
    // A service that cannot listen is of no use; its supervisor restarts it.
    if (!station.serverError().isEmpty()) {
        std::fprintf(stderr, "rf-daemon: %s\n", station.serverError().toUtf8().constData());
        station.AStop();
        station.log().flushOutputs();
        std::fflush(stdout);
        return 1;
    }
    // A vanished serial device is looked for again by the station; a link that stops by itself
    // in any other way ends the service with an error, so a supervisor restarts it.
    QObject::connect(&station, &Station::startedChanged, &app, [&](bool started) {
        if (!started && !stopRequested) app.exit(1);
    });
    if (!operation && !line.transparent && station.table().rowCount() == 0)
        station.LogPrint(QStringLiteral(" Таблица соответствия пуста: запросы клиентов некуда "
                                        "направить. Укажите таблицу: --table FILE.xls"));
    // A run operation runs on the started link, then the link stops and its code is the exit
    // code.
    if (operation)
        QTimer::singleShot(0, &app, [&app, &station, &line, &stopRequested, operation] {
            // A coordinator at a TCP address is reached after the start; it gets the retries
            // of half a minute.
            constexpr int kConnectPeriodMs = 100;
            constexpr int kConnectPeriods = 300;
            CoordinatorLink& link = station.link();
            const bool reached =
                !link.remote() || station.waitUntil([&link] { return link.isOpen(); },
                                                    kConnectPeriodMs, kConnectPeriods);
            if (!reached)
                station.LogPrint(QStringLiteral(" Операция не выполнена: нет соединения с "
                                                "координатором ") +
                                 link.Remote().address().text());
            const int code = reached ? operation->run(station, line) : 1;
            stopRequested = true;
            station.AStop();
            app.exit(code);
        });
    const int code = app.exec();
    // Every line logged up to here, the stop's own included, is on standard output and in the
    // trace file before the process ends.
    station.log().flushOutputs();
    std::fflush(stdout);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return code;
}
