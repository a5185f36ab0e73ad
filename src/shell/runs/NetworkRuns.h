#pragma once

class Station;
struct CommandLine;

// The network operations of `--headless --run NAME`, as the window's entries run them, against
// the loaded device table. Each returns the exit code: 0 when the operation succeeded, 1 when
// it was refused, failed or not answered in time.

// address-table: reads the whole table and writes its lines to --out.
int RunAddressTable(Station& station, const CommandLine& line);
// net-start [--auto]: forms the network.
int RunNetStart(Station& station, const CommandLine& line);
// restart --keep|--clear: restarts the coordinator of the only coordinator row.
int RunRestart(Station& station, const CommandLine& line);
// bridge-on SN / bridge-off: switches the router's bridge mode.
int RunBridgeOn(Station& station, const CommandLine& line);
int RunBridgeOff(Station& station, const CommandLine& line);
// leave SN: excludes the router from the network.
int RunLeave(Station& station, const CommandLine& line);
// search MAC: searches for the router by its MAC ("0x 00 11 ..." or 16 digits).
int RunSearch(Station& station, const CommandLine& line);
