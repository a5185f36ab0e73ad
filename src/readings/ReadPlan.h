#pragma once

#include "readings/RegisterMap.h"

#include <vector>

// One read request: `count` registers from `start` by `function`, covering these registers of
// the map (indexes into its list).
struct ReadBlock {
    quint8 function = 3;
    int start = 0;
    int count = 0;
    std::vector<int> registers;
};

// Registers read in one request may leave at most this many unread between them.
inline constexpr int kMaxReadGap = 4;
// A read request asks for at most this many registers, as Modbus allows.
inline constexpr int kMaxReadCount = 125;

// The requests that read every register of the group: neighbouring registers of one function
// share a request.
std::vector<ReadBlock> PlanReads(const RegisterMap& map, const QString& group);

// The RTU request of a block, for the meter at this address.
QByteArray ReadRequest(quint8 meter, const ReadBlock& block);
