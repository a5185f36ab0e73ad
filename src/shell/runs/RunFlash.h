#pragma once

class Station;
struct CommandLine;

// --run flash: optionally switches the modem into its boot loader, then loads --firmware into
// it, printing the update's log and a progress line at most once a second. Returns 0 when the
// modem acknowledged the final RESET, 1 on any failure.
int RunFlash(Station& station, const CommandLine& line);
