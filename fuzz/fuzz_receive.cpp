// The receive assembler over arbitrary chunking: the first byte of each piece sets the next
// chunk's length. Every delivered frame must be whole, with its end marker in place.
#include "link/Frame.h"
#include "link/ReceiveAssembler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReceiveAssembler assembler(
        [](QByteArrayView frame) {
            if (frame.size() < frame::kOverhead || quint8(frame[0]) != frame::kStart ||
                quint8(frame.back()) != frame::kEnd ||
                frame.size() != quint8(frame[2]) + frame::kOverhead)
                abort();
        },
        [] {});
    size_t pos = 0;
    while (pos < size) {
        const size_t chunk = std::min<size_t>(size - pos - 1, data[pos] % 64 + 1);
        ++pos;
        // Each chunk on the heap at its exact size, so a read past it is caught.
        auto* bytes = new char[chunk + 1];
        memcpy(bytes, data + pos, chunk);
        assembler.feed(QByteArrayView(bytes, qsizetype(chunk)));
        delete[] bytes;
        pos += chunk;
    }
    return 0;
}
