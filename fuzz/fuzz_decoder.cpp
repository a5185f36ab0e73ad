// The decoder over arbitrary calls: the input is split at 0xFF bytes into separate calls so
// the state carried between calls is exercised too.
#include "base/EventLog.h"
#include "base/Indicators.h"
#include "devices/DeviceTable.h"
#include "inbound/AnswerModels.h"
#include "inbound/inmessages.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {
// What the decoder writes. Made anew for each input: what one input leaves behind would look
// like a leak to the fuzzer and cost it a leak scan after nearly every input.
struct Station {
    StationFields fields;
    LinkState link;
    EventLog log;
    DeviceTable table;
    Indicators indicators;
    RouterDataAssembly arr_Msg;
    AnswerModels models;
    Decoder decoder{{fields, link, log, table, indicators, arr_Msg, models}};

    Station() {
        log.setKeepLines(false);
        table.setRows({{"SN0000042", {}, {}, "0x 00 00 00 00 00 00 12 34", {}, 0, 0x70},
                       {"R1", {}, {}, {}, {}, 0, 0x11}});
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto station = std::make_unique<Station>();
    Decoder& decoder = station->decoder;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0xFF) continue;
        const size_t length = i - start;
        auto* call = new char[length + 1];
        memcpy(call, data + start, length);
        decoder.DecodeInbound(QByteArrayView(call, qsizetype(length)));
        delete[] call;
        start = i + 1;
    }
    return 0;
}
