#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace sim {

// A received frame: the whole envelope, and whether its check byte matched.
struct ReceivedFrame {
    QByteArray bytes;
    bool checkOk = true;

    quint8 type() const { return quint8(bytes[1]); }
    QByteArrayView body() const { return QByteArrayView(bytes).sliced(3, bytes.size() - 5); }
};

// The simulator's receive side: fed chunks of the byte stream, yields whole frames. Bytes before
// a start marker are noise; a frame without its end marker is dropped and the search for the next
// start marker resumes right after the dropped one, so a frame hidden in the wreck is still found.
class FrameAssembler {
public:
    void append(QByteArrayView chunk) { pending_.append(chunk); }
    std::optional<ReceivedFrame> next();
    // The bytes not yet part of a frame, handed to another reader (the boot loader).
    QByteArray takePending();

private:
    QByteArray pending_;
};

} // namespace sim
