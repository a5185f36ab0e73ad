/*
 * Builds a finished survey straight from a scenario, without running one: a map from serial number
 * to network address, then a record for each node, the address and device rows, and a summary
 * whose counts follow from the number of routers.
 */
#pragma once

#include "GeneratedNetwork.h"

#include "survey/SurveyHistory.h"

#include <QDateTime>
#include <QHash>

// A generated network's survey as the decoder would have recorded every node's neighbourhood
// answer, with its address and device tables.
inline StoredSurvey GeneratedSurvey(const sim::Scenario& s) {
    // Filled with all routers before the first record is written, because a node can name a
    // neighbour that comes later in the list. The coordinator's address is 0.
    QHash<QString, int> nwk{{s.coordinator.sn, 0}};
    for (const sim::Router& r : s.routers)
        nwk.insert(r.sn, r.nwk);
    StoredSurvey stored;
    MapInput& in = stored.input;
    const auto record = [&](const QString& sn, const QList<sim::Neighbour>& neighbours) {
        QString line = NodeKey(sn) + QStringLiteral("\t0");
        for (const sim::Neighbour& n : neighbours)
            line += QStringLiteral("\t%1\t%2\t%3\t%4")
                        .arg(NodeKey(n.sn))
                        .arg(nwk.value(n.sn))
                        .arg(n.linkQuality)
                        .arg(n.relation);
        // A node with 3 neighbours gets 13 filler groups; one with 16 or more gets none.
        for (qsizetype k = neighbours.size(); k < 16; ++k)
            line += QStringLiteral("\t-1\t-1\t-1\t-1");
        in.records.push_back({sn, line});
    };
    record(s.coordinator.sn, s.coordinator.neighbours);
    in.devices.push_back({s.coordinator.sn, {}, {}, true});
    for (const sim::Router& r : s.routers) {
        record(r.sn, r.neighbours);
        in.addressTable.push_back({r.sn, r.nwk, r.parent});
        in.devices.push_back({r.sn, {}, QString::number(r.meter.slave), false});
    }
    SurveySummary& h = stored.summary;
    h.started = QDateTime::currentDateTimeUtc();
    h.durationMs = 3600000;
    h.completed = h.coord = true;
    h.coordinatorSN = s.coordinator.sn;
    h.routerCount = h.q1 = int(s.routers.size());
    // The coordinator is asked too: 10 routers give 11 asked and 11 answered.
    h.asked = h.answered = h.routerCount + 1;
    return stored;
}
