// The gateway's request parsing: the fuzzer's bytes as one connection's stream, cut where the
// first byte says, then each request's RTU frame and a reply check over the rest.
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
    for (const MbapRequest& request : requests) {
        if (request.pdu.isEmpty() || request.pdu.size() > kMbapMaxLength - 1) __builtin_trap();
        const QByteArray frame = RtuFrame(request.unit, request.pdu);
        QString why;
        const auto pdu = RtuReplyPdu(frame, request.unit, &why);
        if (!pdu || *pdu != request.pdu) __builtin_trap();
    }
    QString why;
    RtuReplyPdu(QByteArrayView(stream, qsizetype(streamSize)), data[0], &why);
    delete[] stream;
    return 0;
}
