/*
 * Runs a small state machine over the received bytes and records ACK, NAK and status in a state
 * object that the caller keeps between chunks and clears before a new request.
 */
#include "firmware/BootReplyScanner.h"

namespace {
enum : quint8 { Idle = 0, AfterZero = 1, AfterSize = 2, AwaitData = 3 };
constexpr quint8 kAck = 0xCC;
constexpr quint8 kNak = 0x33;
constexpr quint8 kFirstStatus = 0x40;
constexpr quint8 kLastStatus = 0x45;
} // namespace

void ScanBootReply(BootReplyState& state, QByteArrayView chunk) {
    for (char c : chunk) {
        const auto byte = quint8(c);
        switch (state.BootScanState) {
        case Idle:
            state.BootScanState = byte == 0x00 ? AfterZero : byte == 0x03 ? AfterSize : Idle;
            break;
        case AfterZero:
            if (byte == kAck || byte == kNak) {
                state.BootReplyArrived = true;
                // Meaningful only while BootReplyArrived is set.
                state.BootReplyIsAck = byte == kAck;
            }
            state.BootScanState = Idle;
            break;
        case AfterSize:
            // The checksum of a one-byte status packet equals the status itself.
            if (byte >= kFirstStatus && byte <= kLastStatus) {
                // Stored at the checksum byte already: in 03 40 40 the first 40 sets the status
                // and the second only leads back to Idle.
                state.BootStatus = byte;
                state.BootScanState = AwaitData;
            } else {
                state.BootScanState = Idle;
            }
            break;
        default:
            state.BootScanState = Idle;
            break;
        }
    }
}
