#pragma once

#include "ModemNetwork.h"
#include "PtyTransport.h"
#include "SimOptions.h"
#include "Triggers.h"

#include "base/Settings.h"
#include "devices/DeviceTable.h"

#include <iterator>
#include <optional>
#include <vector>

// The fault scenario's routers in table order; router i has meter address i + 1.
inline const char* const kFaultRouters[] = {sim::triggers::kHealthy,  sim::triggers::kSilent,
                                            sim::triggers::kNak,      sim::triggers::kCorruptCheck,
                                            sim::triggers::kBreakEnd, sim::triggers::kLate,
                                            sim::triggers::kSplit};

inline std::optional<sim::Scenario> FaultScenario(QString* error) {
    return sim::LoadScenario(sim::BuiltInScenario(QLatin1String(sim::triggers::kScenario)), error);
}

// Device-table rows for the routers named, meter addresses 1, 2, ... in that order.
inline std::vector<DeviceRow> RowsFor(const std::vector<const char*>& routers) {
    std::vector<DeviceRow> rows;
    for (const char* sn : routers)
        rows.push_back({QLatin1String(sn), {}, qint64(rows.size() + 1), {}, {}, 0, 0});
    return rows;
}

inline std::vector<DeviceRow> FaultRouterRows() {
    return RowsFor({std::begin(kFaultRouters), std::end(kFaultRouters)});
}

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
