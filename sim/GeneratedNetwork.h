#pragma once

#include "Scenario.h"

#include <QString>

namespace sim {

// The largest generated network: every router keeps a distinct alias.
inline constexpr int kMaxGeneratedRouters = 4000;
// A generated node reports at most this many neighbours, as a real neighbour table would.
inline constexpr int kGeneratedNeighbours = 16;

// A formed mesh of `routers` routers around coordinator 100000000, repeatable by `seed`:
// nodes scattered over a plane, each hearing those within radio range with a link quality that
// falls with distance, parents chosen hop by hop from the coordinator so the tree spans several
// hops. Routers are 200000001, 200000002, ... (no two nodes share the last 8 characters); router N
// has meter slave address (N-1) % 247 + 1.
Scenario GenerateNetwork(int routers, quint32 seed);

// Writes the device table of a scenario as an .xls workbook: the coordinator's row first, then
// one row per router with its meter's address (1 to 247, again from 1 past router 247). False with
// `error` set when the file was not written.
bool WriteDeviceTable(const Scenario& scenario, const QString& path, QString* error);

} // namespace sim
