#pragma once

#include "base/TState.h"
#include "link/LinkState.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Process-wide state: the link flags and queues, and the program's folder.
struct GlobalState : LinkState {
    QString ExeDir; // the program's folder, always ending in a separator
};

// The main window's fields that several subsystems share; the station owns them.
struct StationFields {
    bool b_start = false; // the link is started
    int cur_timeout = 10; // answer-wait limit in polling cycles: 10 serial, 14 TCP
    bool zzz = false;     // an operation waiting for an answer is in progress
    bool ans = false;
    bool ans_RS_CONFIG = false;
    bool ans_APPLY_CONFIG = false;
    bool ans_INFO_TABLE = false;
    bool ans_DEVICE_IND_CONTROL = false;
    bool ans_DEVICE_ALIAS = false;
    bool ans_DEVICE_FUNC_STATUS = false;
    bool ans_DEVICE_INT_CONTROL = false;
    bool NetInfoStop = false;
    quint8 devconfHandle = 1; // request number of addressed commands
    QStringList s_list;       // survey working list
    QString SelectedSN;       // serial number chosen through a table's popup
    bool SurveyRunning = false;

    // Values the decoder writes and the operations read.
    bool CommandRejected = false;
    bool NetInfoReceived = false;
    bool InfoTableComplete = false;
    int DeviceStateStatus = 0;
    QString DeviceStateSN;
    QString NetInfoSN;
    QString NetInfoRecord;
    QStringList AddressTableLines;
    bool BootloaderModeAnswered = false;
    bool BootloaderModeAccepted = false;
    TState DecoderState = TState::cStart;
};

// Rolling one-byte counters never take 0, 60, 61 or 62: after 255 comes 1, after 59 comes 63.
inline quint8 NextRollingByte(quint8 current) {
    if (current == 255 || current == 0) return 1;
    if (current >= 59 && current < 63) return 63;
    return quint8(current + 1);
}
