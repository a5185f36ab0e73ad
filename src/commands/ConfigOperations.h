#pragma once

#include <QString>

class Station;
class Commands;

// The operations of the configuration tab: each button's requests and waits. Every one takes
// the busy guard and returns whether every request it sent was answered; it returns false at
// once when another guarded operation runs, and false when it sent nothing (a refused input).
// The command line runs the same operations.
class ConfigOperations {
public:
    explicit ConfigOperations(Station& station) : station_(station) {}

    bool ReadAlias();
    bool WriteAlias();
    bool ReadInterface();
    bool WriteInterface();
    bool ReadPanID();
    bool WritePanID();
    bool ReadChannels();
    bool WriteChannels();
    bool ReadIndicators();
    bool WriteIndicators();
    // The RS-485 buttons need the coordinator row of the device table; without one they show
    // "Не задан координатор" and do nothing else.
    bool ReadRS485();
    bool WriteRS485();
    // The bottom panel: every setting read or written in turn; a step that fails is logged and
    // the next one follows.
    bool ReadAll();
    bool WriteAll();
    bool Apply();
    // The parameter list: row 1 to 13, or all of them in order.
    bool ReadParameter(int row);
    bool ReadAllParameters();
    // The process grid: "Текущее состоятние".
    bool ReadProcesses();

private:
    Commands commands();
    bool aliasRead();
    bool aliasWrite();
    bool interfaceRead();
    bool interfaceWrite();
    bool panRead();
    bool panWrite();
    bool channelsRead();
    bool channelsWrite();
    bool indicatorsRead();
    bool indicatorsWrite();
    bool rs485Read(const QString& coordinator);
    bool rs485Write(const QString& coordinator);
    bool parameterRead(int row);
    QString coordinatorSN() const;

    Station& station_;
};
