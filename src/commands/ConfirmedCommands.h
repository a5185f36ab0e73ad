#pragma once

#include "commands/NetworkOperations.h"

#include <QString>

class Station;

// A network command sent and its confirmation waited for, as the command line and the web API
// run them: whether it succeeded, and the outcome in the user's language.
struct CommandOutcome {
    bool ok = false;
    QString text; // "Команда выполнена", "Нет ответа координатора", ...
};

CommandOutcome NetStartConfirmed(Station& station, bool autoStart);
CommandOutcome RestartConfirmed(Station& station, bool keepState);
CommandOutcome BridgeOnConfirmed(Station& station, const OperationTarget& router);
CommandOutcome BridgeOffConfirmed(Station& station);
CommandOutcome LeaveConfirmed(Station& station, const OperationTarget& router);
// When the builder refuses the MAC, the text is what it found wrong.
CommandOutcome SearchConfirmed(Station& station, const OperationTarget& router);

// The router of that serial number, with its device-table row when it has one.
OperationTarget RouterBySN(Station& station, const QString& sn);
// The router of that MAC ("0x 00 11 ..." or 16 digits), with its row when one has that MAC.
OperationTarget RouterByMac(Station& station, const QString& mac);
