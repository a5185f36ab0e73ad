// The boot loader's reply scanner over arbitrary chunks.
#include "firmware/BootReplyScanner.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BootReplyState state;
    // An odd size leaves the extra byte in the second chunk: 5 bytes split into 2 and 3.
    const size_t half = size / 2;
    ScanBootReply(state, QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(half)));
    ScanBootReply(
        state, QByteArrayView(reinterpret_cast<const char*>(data) + half, qsizetype(size - half)));
    // The scan state stays within 0 to 3, and the status is 0 or 0x40 to 0x45.
    if (state.BootScanState > 3 ||
        (state.BootStatus != 0 && (state.BootStatus < 0x40 || state.BootStatus > 0x45)))
        abort();
    return 0;
}
