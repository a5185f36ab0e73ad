#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// Cuts a byte stream into whole frames across reads. A frame's end is found from its length
// byte; the end marker must sit exactly there. Bytes outside frames are skipped up to the next
// start marker. Each byte stream (serial port, a coordinator's TCP connection) has its own.
class ReceiveAssembler {
public:
    using FrameSink = std::function<void(QByteArrayView frame)>;
    using ErrorSink = std::function<void()>;

    ReceiveAssembler(FrameSink onFrame, ErrorSink onLengthError)
        : onFrame_(std::move(onFrame)), onLengthError_(std::move(onLengthError)) {}

    // Delivers every frame the chunk completes, in order, before returning.
    void feed(QByteArrayView d);

    bool eom = true;   // no partial frame pending
    QByteArray tmpbuf; // the pending partial frame, from its start marker
    int cnt_cur = 0;   // bytes in tmpbuf
    int tmpLen = -1;   // the pending frame's length byte, -1 until it arrived
    int tmppos3E = 0;  // where the next read holds the pending frame's end marker
    QByteArray aMsg;   // the frame completed last
    int cnt_eom = 0;   // its length; 0 at the start of every read

private:
    void keepPartial(QByteArrayView d, int p);
    int continuePending(QByteArrayView d);
    void deliver(QByteArray frame);

    FrameSink onFrame_;
    ErrorSink onLengthError_;
};
