// The health of a generated network of 4,000 routers published at once, measured with a
// subscriber: from the call to the subscriber's last message. Starts its own mosquitto on a free
// loopback port. Target: under 2 s.
//
// Usage: bench_mqtt [ROUTERS]
#include "base/EventLog.h"
#include "link/ModemAddress.h"
#include "monitor/ModemStats.h"
#include "mqtt/MqttPublisher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {
// Measures how long one full round of modem health messages takes to reach a subscriber through a
// private broker. Port 0 makes the system pick a free port, which is released on return so the
// broker can listen there. main fills the statistics, connects the publisher and lets its first
// round drain, then attaches the subscriber and times a second round. The publisher and the child
// processes share this thread's event loop, so waits go through waitFor, which keeps that loop
// running.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Polls done() while handling events, then evaluates it once more for the result, so a condition
// met right at the deadline still counts as success. The condition may therefore run again after
// it has held, and those with side effects must tolerate that.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int routers = argc > 1 ? QByteArray(argv[1]).toInt() : 4000;
    QTemporaryDir dir;
    const quint16 port = freePort();
    QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return 1;
    // Nothing held back or dropped on the broker's side: the figure is the program's.
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                              "max_queued_messages 0\nmax_inflight_messages 0\n")
                   .arg(port)
                   .toUtf8());
    conf.close();
    QProcess broker;
    broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
    if (!broker.waitForStarted(5000)) return std::fprintf(stderr, "no mosquitto\n"), 1;
    // A started process is not yet a listening one, so connections are tried until one succeeds.
    waitFor(
        [port] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(100);
        },
        10000);

    ModemStats stats;
    for (int i = 0; i < routers; ++i) {
        const QByteArray field = AddressFieldFromSN(QString::number(200000001 + i));
        for (int r = 0; r < 20; ++r) {
            stats.requested(field, 24);
            // Rounds 3, 10 and 17 time out, giving each modem 3 timeouts and 17 answers. The last
            // argument of an answer varies from 40 to 939: router 1 in round 2 gets 40 + 27 = 67.
            if (r % 7 == 3)
                stats.timedOut(field);
            else
                stats.answered(field, 30, 40 + (i * 13 + r * 7) % 900);
        }
        stats.setSurvey(QString::number(200000001 + i), 100 + i % 150, 1 + i % 5);
    }
    EventLog log;
    MqttConfig config;
    config.endpoint = {false, QStringLiteral("127.0.0.1"), port};
    config.site = QStringLiteral("bench");
    config.prefix = QStringLiteral("rfdaemon/bench");
    config.clientId = QStringLiteral("rfdaemon-bench");
    // Room for two full rounds: 8,000 with the default 4,000 routers.
    config.outboxLimit = routers * 2;
    MqttPublisher publisher(config, std::nullopt, log, stats);
    if (!waitFor([&] { return publisher.isConnected(); }, 10000))
        return std::fprintf(stderr, "no connection\n"), 1;
    // The first scan published every modem once; the figure is for a second, full round.
    waitFor([&] { return publisher.waiting() == 0 && publisher.published() >= quint64(routers); },
            30000);

    QProcess subscriber;
    subscriber.setProcessChannelMode(QProcess::SeparateChannels);
    // -R leaves out retained messages, so nothing from the first round is counted; -F "%t" prints
    // just the topic, one line per message; -d adds the debug lines that reveal the SUBACK.
    subscriber.start(QStringLiteral("mosquitto_sub"),
                     {"-h", "127.0.0.1", "-p", QString::number(port), "-t",
                      "rfdaemon/bench/meters/#", "-R", "-C", QString::number(routers), "-F", "%t",
                      "-d"});
    QByteArray debug;
    waitFor(
        [&] {
            debug += subscriber.readAllStandardOutput();
            // The round must not start before the broker has confirmed the subscription, or its
            // first messages would miss the subscriber.
            return debug.contains("SUBACK");
        },
        10000);
    // Taken before the call, so the later difference counts this round alone.
    const quint64 before = publisher.published();
    QElapsedTimer clock;
    clock.start();
    publisher.publishAllMeters();
    const double callMs = double(clock.nsecsElapsed()) / 1e6;
    int received = 0;
    QByteArray pending;
    waitFor(
        [&] {
            // Lines of topics only; the debug lines start with "Client ".
            pending += subscriber.readAllStandardOutput();
            qsizetype end;
            // Output arrives in arbitrary pieces: whole lines are counted and removed, while an
            // unfinished topic stays in pending until its newline comes.
            while ((end = pending.indexOf('\n')) >= 0) {
                received += pending.startsWith("rfdaemon/bench/meters/") ? 1 : 0;
                pending.remove(0, end + 1);
            }
            return received >= routers;
        },
        60000);
    const double allMs = double(clock.nsecsElapsed()) / 1e6;
    waitFor([&] { return publisher.published() - before >= quint64(routers); }, 10000);
    // The clock was never restarted and this wait follows the subscriber's, so this figure cannot
    // be lower than allMs.
    const double ackedMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("meter health of %d routers at once: the call %.1f ms, the subscriber had all %d "
                "after %.1f ms, the broker acknowledged all after %.1f ms; target under 2000 ms\n",
                routers, callMs, received, allMs, ackedMs);
    subscriber.kill();
    subscriber.waitForFinished(3000);
    broker.terminate();
    broker.waitForFinished(5000);
    // Success needs every message received in under 2 seconds; the acknowledgement time is only
    // printed.
    return received >= routers && allMs < 2000 ? 0 : 1;
}
