#pragma once

class ModemStats;
class NetworkMap;

// The survey's latest view into the figures: each node's link quality to its parent and its hops.
void TakeSurvey(ModemStats& stats, const NetworkMap& map);
