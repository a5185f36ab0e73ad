#pragma once

// The fault fixture shared by the simulator and the tests: the routers of
// scenarios/faults.json, each of which misbehaves in one named way. Every one of them has a
// Modbus meter with slave address 1 and holding register 0 = 1000.
namespace sim::triggers {
inline constexpr char kScenario[] = "faults"; // the built-in scenario of that name
inline constexpr char kCoordinator[] = "100000001";
inline constexpr char kHealthy[] = "200000001";
inline constexpr char kSilent[] = "300000001";       // never answers
inline constexpr char kNak[] = "300000002";          // refuses every request
inline constexpr char kCorruptCheck[] = "300000003"; // wrong check byte in its data
inline constexpr char kBreakEnd[] = "300000004";     // wrong end marker in its data
inline constexpr char kLate[] = "300000005";         // answers 3 s late
inline constexpr char kSplit[] = "300000006";        // its data in random pieces
} // namespace sim::triggers
