// rf-modem-sim: a coordinator modem and its routers for the RF daemon to talk to.
#include "GeneratedNetwork.h"
#include "LinePacer.h"
#include "MeterForwarder.h"
#include "ModemNetwork.h"
#include "PtyTransport.h"
#include "SimOptions.h"
#include "TcpServerTransport.h"
#include "TcpTransport.h"

#include "link/Frame.h"

#include <QCoreApplication>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {
// One line on standard error, with the program's time stamp.
void logLine(const QString& text) {
    std::fprintf(stderr, "%s\n",
                 qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz ")) + text));
}

// The one type the language lets a signal handler write and the main program read. Printing or
// quitting from the handler itself could interrupt Qt or the C library halfway through a call.
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) {
    stopRequested = 1;
}
} // namespace

// Reads the options, builds one transport and the network, joins them through two pacers and runs
// the event loop. Exit codes: 0 after help, a table-only run or a normal stop, 1 when the table
// cannot be written or the transport cannot open, 2 for bad options.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rf-modem-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RF_VERSION));

    QString error;
    QString help;
    auto options = sim::ParseOptions(QCoreApplication::arguments(), &error, &help);
    if (!options) {
        // An empty result with help text is a request for help, so it goes to standard output and
        // counts as success; without the text it is an error.
        if (!help.isEmpty()) {
            std::fprintf(stdout, "%s", help.toLocal8Bit().constData());
            return 0;
        }
        std::fprintf(stderr, "rf-modem-sim: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    sim::SimOptions& o = *options;
    if (!o.tableOut.isEmpty()) {
        if (!sim::WriteDeviceTable(o.scenario, o.tableOut, &error)) {
            std::fprintf(stderr, "rf-modem-sim: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        // With no transport chosen, writing the table was the whole job. Otherwise the run goes on
        // with the table already in place.
        if (o.ptyPath.isEmpty() && o.connectHost.isEmpty() && o.listenPort < 0) return 0;
    }

    std::unique_ptr<sim::Transport> transport;
    // When several are given, the pty wins over listening, and listening over connecting. A listen
    // port below 0 means none was asked for, so 0 still selects the server and lets the system
    // pick a free port.
    if (!o.ptyPath.isEmpty())
        transport = std::make_unique<sim::PtyTransport>(o.ptyPath);
    else if (o.listenPort >= 0)
        transport = std::make_unique<sim::TcpServerTransport>(quint16(o.listenPort));
    else
        transport =
            std::make_unique<sim::TcpTransport>(o.connectHost, o.connectPort, o.reconnectMs);

    sim::ModemNetwork network(o.scenario, o.settings);
    std::unique_ptr<sim::MeterForwarder> forwarder;
    if (!o.forwardHost.isEmpty()) {
        forwarder = std::make_unique<sim::MeterForwarder>(o.forwardHost, o.forwardPort);
        network.setMeterForwarder(forwarder.get());
    }

    // Both directions cross the same simulated line speed. Pieces of split frames leave a few
    // milliseconds apart, or the program would mostly read them together again.
    const bool splits = o.scenario.coordinator.faults.split ||
                        std::any_of(o.scenario.routers.begin(), o.scenario.routers.end(),
                                    [](const sim::Router& r) { return r.faults.split; });
    constexpr int kSplitGapMs = 5;
    sim::LinePacer inbound(o.baud);
    sim::LinePacer outbound(o.baud, splits ? kSplitGapMs : 0);
    // Bytes travel from the transport through the inbound pacer to the network, and its output
    // through the outbound pacer back to the transport. The lambdas hold references to locals of
    // main, which stay valid because the event loop runs inside main.
    QObject::connect(transport.get(), &sim::Transport::received, &inbound, &sim::LinePacer::push);
    QObject::connect(&inbound, &sim::LinePacer::ready, &network, [&](const QByteArray& bytes) {
        // Logged after the pacer, so the time stamp is when the network gets the bytes, not when
        // the transport read them.
        if (o.verbose) logLine(QStringLiteral("RX:") + HexDump(bytes));
        network.receive(bytes);
    });
    QObject::connect(&network, &sim::ModemNetwork::output, &outbound, &sim::LinePacer::push);
    QObject::connect(&network, &sim::ModemNetwork::note, &app, [&](const QString& text) {
        if (o.verbose) logLine(text);
    });
    QObject::connect(&outbound, &sim::LinePacer::ready, transport.get(),
                     [&](const QByteArray& bytes) {
                         if (o.verbose) logLine(QStringLiteral("TX:") + HexDump(bytes));
                         transport->write(bytes);
                     });
    // Connected before open is called, so that a link signal raised during opening is not missed.
    QObject::connect(transport.get(), &sim::Transport::linkUp, &app,
                     [] { std::fprintf(stderr, "rf-modem-sim: link up\n"); });
    QObject::connect(transport.get(), &sim::Transport::linkDown, &app,
                     [] { std::fprintf(stderr, "rf-modem-sim: link down\n"); });
    QObject::connect(&network, &sim::ModemNetwork::imageWritten, &app, [](const QString& path) {
        std::fprintf(stderr, "rf-modem-sim: firmware image written to %s\n",
                     path.toLocal8Bit().constData());
    });

    if (!transport->open(&error)) {
        std::fprintf(stderr, "rf-modem-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // The cast gives null for the other transports. The device path is asked for after open has
    // succeeded, when there is a device to name.
    if (auto* pty = qobject_cast<sim::PtyTransport*>(transport.get())) {
        std::fprintf(stderr, "rf-modem-sim: %s -> %s\n", o.ptyPath.toLocal8Bit().constData(),
                     pty->devicePath().toLocal8Bit().constData());
        QObject::connect(pty, &sim::PtyTransport::lineChanged, &app, [](const QString& line) {
            std::fprintf(stderr, "rf-modem-sim: line %s\n", line.toLocal8Bit().constData());
        });
    }
    // Prints the port really bound, which differs from the option when that was 0.
    if (auto* server = qobject_cast<sim::TcpServerTransport*>(transport.get()))
        std::fprintf(stderr, "rf-modem-sim: listening on 127.0.0.1:%d\n", int(server->port()));
    // The handler only sets a flag; the loop looks at it, so the pty link is removed on exit.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopCheck;
    // Quitting from the loop lets exec return and main unwind, so the destructors of the transport
    // and the other locals run; the default action of these signals would end the process without
    // them.
    QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
        if (stopRequested) QCoreApplication::quit();
    });
    // A stop request is noticed within about 100 ms, as long as the event loop is not held up.
    stopCheck.start(100);
    return app.exec();
}
