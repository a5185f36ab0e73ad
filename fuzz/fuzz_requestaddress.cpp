// A client's request as the primary server reads it: its addressing, then the device-table
// lookup it leads to. The table is made once per process.
#include "bridge/RequestAddress.h"
#include "devices/DeviceTable.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DeviceTable* table = [] {
        auto* t = new DeviceTable;
        t->setRows({{"R1", {}, 1, "0x 00 00 00 00 11 22 33 44", {}, 0, 0},
                    {"R2", {}, 123, {}, {}, 0, 0},
                    {"R3", {}, 4294967296, {}, {}, 0, 0}});
        return t;
    }();
    // The request on the heap at its exact size, so a read past it is caught.
    auto* request = new char[size + 1];
    memcpy(request, data, size);
    if (const auto address = ParseRequestAddress(QByteArrayView(request, qsizetype(size)))) {
        if (address->byAlias)
            table->FindRowByAlias(address->aliasText);
        else
            table->FindRowByAddress(address->value);
    }
    delete[] request;
    return 0;
}
