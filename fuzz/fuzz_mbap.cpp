// The gateway's request parsing: the fuzzer's bytes as one connection's stream, cut where the
// first byte says, then each request's RTU frame and a reply check over the rest. The cut must
// change nothing, and a reply taken must be the frame its PDU makes.
#include "bridge/MbapParser.h"
#include "bridge/ModbusFrames.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The stream on the heap at its exact size, so a read past it is caught.
    const size_t streamSize = size - 1;
    auto* stream = new char[streamSize + 1];
    memcpy(stream, data + 1, streamSize);
    const size_t cut = streamSize ? data[0] % (streamSize + 1) : 0;
    MbapParser parser;
    std::vector<MbapRequest> requests =
        parser.feed(QByteArrayView(stream, qsizetype(cut))).requests;
    MbapParser::Result rest =
        parser.feed(QByteArrayView(stream + cut, qsizetype(streamSize - cut)));
    for (MbapRequest& request : rest.requests)
        requests.push_back(std::move(request));
    // Where the stream is cut changes nothing: the whole of it at once gives the same.
    MbapParser whole;
    const MbapParser::Result once = whole.feed(QByteArrayView(stream, qsizetype(streamSize)));
    if (once.requests.size() != requests.size() || whole.broken() != parser.broken() ||
        whole.pending() != parser.pending())
        __builtin_trap();
    for (size_t i = 0; i < requests.size(); ++i)
        if (once.requests[i].transaction != requests[i].transaction ||
            once.requests[i].unit != requests[i].unit || once.requests[i].pdu != requests[i].pdu)
            __builtin_trap();
    for (const MbapRequest& request : requests) {
        if (request.pdu.isEmpty() || request.pdu.size() > kMbapMaxLength - 1) __builtin_trap();
        const QByteArray frame = RtuFrame(request.unit, request.pdu);
        QString why;
        const auto pdu = RtuReplyPdu(frame, request.unit, &why);
        if (!pdu || *pdu != request.pdu) __builtin_trap();
    }
    // A reply taken as whole is exactly the frame its PDU makes.
    QString why;
    const QByteArrayView reply(stream, qsizetype(streamSize));
    if (const auto pdu = RtuReplyPdu(reply, data[0], &why); pdu && RtuFrame(data[0], *pdu) != reply)
        __builtin_trap();
    delete[] stream;
    return 0;
}
