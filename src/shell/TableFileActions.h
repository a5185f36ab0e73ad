#pragma once

class Station;

// The device table's file actions: start-up load, and the load and save buttons above the table.
// Failures reach the user as a message and a log line; the remembered path `stablepath`
// changes only after a successful load or save.

// Loads the remembered table when its file exists; otherwise asks whether to open one.
void LoadRememberedTable(Station& station);
// Asks for a workbook and loads it.
void LoadTableFromFile(Station& station);
// Asks for a file name and saves the table there.
void SaveTableToFile(Station& station);
