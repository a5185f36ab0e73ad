// The register map parser over arbitrary file contents, and the reads planned from a map it
// takes: every register of a group in exactly one request of at most 125 registers.
#include "readings/ReadPlan.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = ParseRegisterMap(text, QStringLiteral("fuzz.yaml"));
    const auto* map = std::get_if<RegisterMap>(&parsed);
    if (!map) {
        if (std::get<MapError>(parsed).reason.isEmpty()) __builtin_trap();
        return 0;
    }
    std::vector<int> covered(map->registers.size(), 0);
    for (const PollGroup& group : map->groups)
        for (const ReadBlock& block : PlanReads(*map, group.name)) {
            if (block.count < 1 || block.count > kMaxReadCount || block.start < 0 ||
                block.start + block.count > 65536)
                __builtin_trap();
            std::vector<quint16> words(size_t(block.count), 0xFFFF);
            for (const int r : block.registers) {
                const RegisterDef& reg = map->registers[size_t(r)];
                if (reg.address < block.start ||
                    reg.address + RegisterWords(reg.type) > block.start + block.count)
                    __builtin_trap();
                DecodeRegister(reg, words.data() + (reg.address - block.start));
                ++covered[size_t(r)];
            }
        }
    for (const int times : covered)
        if (times != 1) __builtin_trap();
    return 0;
}
