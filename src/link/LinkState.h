#pragma once

#include "link/MsgData.h"

// Process-wide flags and queues of the coordinator link.
struct LinkState {
    bool TransparentMode = false;    // frames and TCP data relayed raw
    bool ComLink = true;             // coordinator on the serial port; false: over TCP
    bool BootloaderMode = false;     // serial traffic belongs to the firmware update
    bool BootloaderModeWait = false; // the enter-bootloader answer is awaited
    MsgQueue ToTcpQueue;             // bound for the primary TCP clients
    MsgQueue ToCoordQueue;           // bound for the coordinator
};
