/*
 * Copies a network survey into the modem statistics: it first finds each node's quality on the
 * link to its parent, then passes that and the hop count on for the nodes that answered,
 * coordinators excepted.
 */
#include "monitor/SurveyFeed.h"

#include "monitor/ModemStats.h"
#include "survey/NetworkMap.h"

void TakeSurvey(ModemStats& stats, const NetworkMap& map) {
    const std::vector<MapNode>& nodes = map.nodes();
    // -1 remains for a node without a link to its parent, and the table shows it as an empty cell.
    std::vector<int> parentQuality(nodes.size(), -1);
    for (const MapLink& link : map.links()) {
        // Either end of a link may be the child, so both directions are tested.
        if (nodes[size_t(link.a)].parent == link.b)
            parentQuality[size_t(link.a)] = link.linkQuality;
        if (nodes[size_t(link.b)].parent == link.a)
            parentQuality[size_t(link.b)] = link.linkQuality;
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!nodes[i].coordinator && nodes[i].answered)
            stats.setSurvey(nodes[i].sn, parentQuality[i], nodes[i].hop);
}
