#pragma once

#include "link/MsgData.h"

// What passed the coordinator link, for monitoring.
struct LinkCounters {
    quint64 framesIn = 0;
    quint64 framesOut = 0;
    quint64 badCheck = 0;    // frames with a wrong check byte
    quint64 badEnd = 0;      // frames whose end marker is not where their length says
    quint64 unknownType = 0; // frames of a type nobody knows
    quint64 portOpens = 0;   // the serial port opened, first time or again
    quint64 queueDrops = 0;  // records for the coordinator dropped while it could not take them
};

// Process-wide flags and queues of the coordinator link.
struct LinkState {
    bool TransparentMode = false;    // frames and TCP data relayed raw
    bool ComLink = true;             // coordinator on the serial port; false: over TCP
    bool BootloaderMode = false;     // serial traffic belongs to the firmware update
    bool BootloaderModeWait = false; // the enter-bootloader answer is awaited
    MsgQueue ToTcpQueue;             // bound for the primary TCP clients
    MsgQueue ToCoordQueue;           // bound for the coordinator
    LinkCounters counters;
};
