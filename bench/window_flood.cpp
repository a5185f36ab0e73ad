// The main window while 10,000 frames a second arrive: prints how late a 5 ms heartbeat timer
// fires at worst and on average. Target: the window stays responsive (worst delay well under
// 100 ms). Run with QT_QPA_PLATFORM=offscreen or on a display. Arguments: seconds (5), then
// "rows" to list the 50 senders in the device table, so every frame recolours a row; then a
// PNG file to save the 1366x768 window to at the end.
#include "link/Frame.h"
#include "link/ModemAddress.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    window.resize(1366, 768);
    window.show();

    const bool rows = argc > 2 && std::strcmp(argv[2], "rows") == 0;
    QByteArray burst; // 100 frames, sent every 10 ms
    for (int i = 0; i < 50; ++i) {
        const QString sn = QStringLiteral("R%1").arg(i, 8, 10, QChar(u'0'));
        const QByteArray field = AddressFieldFromSN(sn);
        if (rows) {
            DeviceRow row;
            row.sn = sn;
            row.type = QStringLiteral("ОРНИК-совместимый");
            station.table().appendRow(row);
        }
        burst += BuildFrame(0xC1, QByteArray(1, '\x01') + field + QByteArray(1, '\x01')).Msg;
        burst += BuildFrame(0xC2, QByteArray(1, '\x01') + QByteArray(1, '\x11') + field +
                                      QByteArray(40, 'x'))
                     .Msg;
    }
    const int seconds = argc > 1 ? atoi(argv[1]) : 5;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        station.ReceiveFromCoordinator(burst);
        station.global().ToTcpQueue.clear();
    });
    feed.start(10);

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0, total = 0, beats = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 delay = now - last - 5;
        last = now;
        worst = std::max(worst, delay);
        total += std::max<qint64>(delay, 0);
        ++beats;
        if (now > seconds * 1000) app.quit();
    });
    heartbeat.start(5);
    app.exec();
    if (argc > 3 && !window.grab().save(QString::fromLocal8Bit(argv[3])))
        std::fprintf(stderr, "cannot save %s\n", argv[3]);
    std::printf("frames: %lld, log lines: %lld, heartbeat delay worst %lld ms, mean %.2f ms\n",
                (long long)(seconds * 10000), (long long)station.log().lines().size(),
                (long long)worst, beats ? double(total) / double(beats) : 0.0);
    return 0;
}
