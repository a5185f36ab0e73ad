/*
 * Cuts whole frames out of a buffered byte stream, at most one for each call to next, so a chunk
 * carrying several frames takes repeated calls until nothing comes back.
 */
#include "FrameAssembler.h"

#include "link/Frame.h"

namespace sim {

std::optional<ReceivedFrame> FrameAssembler::next() {
    for (;;) {
        const qsizetype start = pending_.indexOf(char(frame::kStart));
        if (start < 0) {
            pending_.clear();
            return std::nullopt;
        }
        pending_.remove(0, start); // noise before the start marker
        // The length byte is at index 2, so a shorter start stays buffered for more bytes.
        if (pending_.size() < 3) return std::nullopt;
        const int length = quint8(pending_[2]);
        const int total = length + frame::kOverhead;
        if (pending_.size() < total) return std::nullopt;
        if (quint8(pending_[total - 1]) != frame::kEnd) {
            pending_.remove(0, 1);
            continue;
        }
        ReceivedFrame f;
        f.bytes = pending_.first(total);
        // A wrong check byte still consumes and returns the frame; the caller decides.
        f.checkOk = FrameCheck(f.bytes, 1, 2 + length) == quint8(f.bytes[total - 2]);
        pending_.remove(0, total);
        return f;
    }
}

QByteArray FrameAssembler::takePending() {
    QByteArray rest;
    rest.swap(pending_);
    return rest;
}

} // namespace sim
