#pragma once

#include "ModemNetwork.h"
#include "PtyTransport.h"

#include "base/Settings.h"

// The simulated network behind a pseudo-terminal, for a station whose serial port opens it.
struct SimLine {
    sim::ModemNetwork network;
    sim::PtyTransport pty;
    QString path;

    SimLine(const sim::Scenario& scenario, const sim::SimSettings& settings, const QString& ptyPath)
        : network(scenario, settings), pty(ptyPath), path(ptyPath) {
        QObject::connect(&pty, &sim::Transport::received, &network,
                         [this](const QByteArray& bytes) { network.receive(bytes); });
        QObject::connect(&network, &sim::ModemNetwork::output, &pty, &sim::Transport::write);
    }

    // The station's link on this line, the primary server on any free port, no network start.
    void configure(Settings& s) const {
        s.dBCComN = path;
        s.dBCTCP = 0;
        s.cbNetStart = false;
    }
};
