#pragma once

#include "Scenario.h"

#include "survey/NetworkMap.h"

#include <QHash>
#include <optional>

// Changes made to a simulated network between two surveys, with what a comparison must find.
struct MovedRouter {
    QString sn;
    QString oldParent;
    QString newParent;
};

// Moves one router (the first, from `from`, that hears a node as deep as its parent that is
// neither its parent nor its child) under that node; hops stay as they were.
inline std::optional<MovedRouter> MoveRouter(sim::Scenario& s, qsizetype from = 0) {
    QHash<quint16, QString> byNwk{{0, s.coordinator.sn}};
    for (const sim::Router& r : s.routers)
        byNwk.insert(r.nwk, r.sn);
    QHash<QString, QString> parentOf;
    for (const sim::Router& r : s.routers)
        parentOf.insert(r.sn, byNwk.value(r.parent));
    const auto depth = [&](QString sn) {
        int hops = 0;
        while (sn != s.coordinator.sn && hops < 1000) {
            sn = parentOf.value(sn);
            ++hops;
        }
        return hops;
    };
    for (qsizetype i = from; i < s.routers.size(); ++i) {
        sim::Router& r = s.routers[i];
        const QString parent = parentOf.value(r.sn);
        for (const sim::Neighbour& n : r.neighbours) {
            if ((n.relation & 0x0F) < kRelSibling || n.sn == s.coordinator.sn ||
                parentOf.value(n.sn) == r.sn || depth(n.sn) != depth(parent))
                continue;
            const MovedRouter moved{r.sn, parent, n.sn};
            for (sim::Neighbour& m : r.neighbours) {
                if (m.sn == parent) m.relation = quint8((m.relation & 0xF0) | kRelUnknown);
                if (m.sn == moved.newParent) m.relation = quint8((m.relation & 0xF0) | kRelParent);
            }
            r.parent = byNwk.key(moved.newParent);
            return moved;
        }
    }
    return std::nullopt;
}

// Makes a router none of `spared` silent; its serial number.
inline QString SilenceRouter(sim::Scenario& s, const QStringList& spared, qsizetype from = 0) {
    for (qsizetype i = from; i < s.routers.size(); ++i)
        if (!spared.contains(s.routers[i].sn)) {
            s.routers[i].faults.silent = true;
            return s.routers[i].sn;
        }
    return {};
}
