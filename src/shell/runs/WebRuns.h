#pragma once

#include <QString>

class Station;
struct CommandLine;

// add-web-user NAME: adds a user of the web interface, or gives one a new password, read from
// standard input (the first line); without the link.
int RunAddWebUser(Station& station, const CommandLine& line);
QString CheckAddWebUser(const Station& station, const CommandLine& line);
