#pragma once

#include "PtyTransport.h"
#include "SimHarness.h"

#include "link/SerialSettings.h"
#include "shell/Station.h"

#include <QTemporaryDir>

// A station started on its serial link, a real pseudo-terminal, with the simulated network of
// the default scenario behind it answering at once. The device table holds the coordinator.
struct SimStation {
    QTemporaryDir dir;
    sim::Scenario scenario;
    SimHarness sim;
    sim::PtyTransport pty;
    ScriptedPrompts prompts;
    QStringList messages;
    Station station{prompts};

    explicit SimStation(const std::function<void(sim::Scenario&)>& adjust = {})
        : scenario(adjusted(adjust)), sim(SimHarness::zeroDelay(), scenario),
          pty(dir.filePath(QStringLiteral("ttySIM"))) {
        prompts.messages = &messages;
        station.log().setClock([] { return QTime(12, 0); });
        QObject::connect(&pty, &sim::Transport::received, &sim.network,
                         [this](const QByteArray& b) { sim.network.receive(b); });
        QObject::connect(&sim.network, &sim::ModemNetwork::output, &pty, &sim::Transport::write);
        station.table().setRows(
            {{QStringLiteral("100000000"), {}, {}, {}, QStringLiteral("Координатор"), 0, 0}});
    }

    // Opens the serial link as the start does, without the primary server (no socket is
    // needed here); false when the pseudo-terminal or the port would not open.
    bool start() {
        QString error;
        if (!pty.open(&error)) return false;
        QSerialPort& com = station.link().Com();
        com.setPortName(dir.filePath(QStringLiteral("ttySIM")));
        ApplySerialSettings(com, QStringLiteral("19200"), QStringLiteral("none"),
                            QStringLiteral("1"));
        if (!com.open(QIODevice::ReadWrite)) return false;
        station.global().ComLink = true;
        station.fields().cur_timeout = 10;
        station.fields().b_start = true;
        return true;
    }

    int countLines(const QString& text) { return int(station.log().lines().count(text)); }

private:
    static sim::Scenario adjusted(const std::function<void(sim::Scenario&)>& adjust) {
        sim::Scenario s = SimHarness::defaultScenario();
        if (adjust) adjust(s);
        return s;
    }
};
