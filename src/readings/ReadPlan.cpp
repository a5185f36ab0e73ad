/*
 * Plans which registers to read together and builds the request frames. PlanReads sorts a group's
 * registers by function and address, then extends the last block or opens a new one, so each
 * register needs comparing with that block only.
 */
#include "readings/ReadPlan.h"

#include "bridge/ModbusFrames.h"

#include <algorithm>

std::vector<ReadBlock> PlanReads(const RegisterMap& map, const QString& group) {
    std::vector<int> order;
    for (int i = 0; i < int(map.registers.size()); ++i)
        if (map.registers[size_t(i)].group == group) order.push_back(i);
    std::sort(order.begin(), order.end(), [&map](int a, int b) {
        const RegisterDef& x = map.registers[size_t(a)];
        const RegisterDef& y = map.registers[size_t(b)];
        return std::pair(x.function, x.address) < std::pair(y.function, y.address);
    });
    std::vector<ReadBlock> blocks;
    for (const int i : order) {
        const RegisterDef& reg = map.registers[size_t(i)];
        const int end = reg.address + RegisterWords(reg.type);
        if (!blocks.empty()) {
            ReadBlock& last = blocks.back();
            const int lastEnd = last.start + last.count;
            // A block of registers 10-11 ends at 12, so a register at 16 joins it and one at 17
            // starts a new block.
            if (last.function == reg.function && reg.address <= lastEnd + kMaxReadGap &&
                std::max(end, lastEnd) - last.start <= kMaxReadCount) {
                // The larger end is kept because a register may lie inside the block already.
                last.count = std::max(end, lastEnd) - last.start;
                last.registers.push_back(i);
                continue;
            }
        }
        blocks.push_back({reg.function, reg.address, end - reg.address, {i}});
    }
    return blocks;
}

QByteArray ReadRequest(quint8 meter, const ReadBlock& block) {
    // Modbus sends the start and the count high byte first: start 300 goes as 0x01, 0x2C.
    const char pdu[] = {char(block.function), char(block.start >> 8), char(block.start & 0xFF),
                        char(block.count >> 8), char(block.count & 0xFF)};
    return RtuFrame(meter, QByteArrayView(pdu, sizeof pdu));
}
