#pragma once

#include "base/GlobalUnit.h"
#include "inbound/RouterData.h"

#include <QByteArrayView>
#include <functional>

struct AnswerModels;
class DeviceTable;
class EventLog;
class Indicators;
struct MessageKind;
class Message;

// What the decoder writes: the station's fields and models.
struct DecoderContext {
    StationFields& fields;
    LinkState& link;
    EventLog& log;
    DeviceTable& table;
    Indicators& indicators;
    RouterDataAssembly& arr_Msg;
    AnswerModels& models;
    bool logLines = true; // false: skip building log lines (benchmarks)
    // Told of every message applied with its end marker in place (the command line's waits
    // for confirmations).
    std::function<void(TState kind, const Message& msg)> applied = nullptr;
    // Told when a router reports that it could not deliver data to the modem of this address
    // field (the bridge ends the request waiting for its reply).
    std::function<void(const QByteArray& field)> deliveryFailed = nullptr;
};

// The bytes of one inbound message kind while it is decoded: L at `lengthIndex`, the body
// after it, then the check byte and the end marker.
class Message {
public:
    Message(QByteArrayView bytes, int typeIndex, int lengthIndex)
        : bytes_(bytes), typeIndex_(typeIndex), lengthIndex_(lengthIndex) {}
    quint8 L() const { return quint8(bytes_[lengthIndex_]); }
    QByteArrayView body() const { return bytes_.sliced(lengthIndex_ + 1, bodySize_); }
    quint8 at(int offset) const { return quint8(bytes_[lengthIndex_ + 1 + offset]); }
    int bodySize() const { return bodySize_; }

    // Takes a body of `size` bytes; false when it, the check byte and the end marker are not
    // all within the bytes given.
    bool takeBody(int size);
    bool checkByteMatches() const;
    bool endMarkerInPlace() const;
    int endMarkerIndex() const { return lengthIndex_ + 2 + bodySize_; }
    // The bytes of the call after the end marker.
    QByteArrayView afterEndMarker() const { return bytes_.sliced(endMarkerIndex() + 1); }

private:
    QByteArrayView bytes_;
    int typeIndex_;
    int lengthIndex_;
    int bodySize_ = 0;
};

// Turns every framed message from the coordinator into effects on the station.
class Decoder {
public:
    explicit Decoder(DecoderContext context) : ctx_(context) {}

    // Decodes every message in the bytes, in order; the parsing state carries over to the
    // next call in DecoderState.
    void DecodeInbound(QByteArrayView bytes);

    DecoderContext& context() { return ctx_; }

private:
    int decodeKind(const MessageKind& kind, QByteArrayView bytes, int typeIndex, int position);

    DecoderContext ctx_;
};

void LogLine(DecoderContext& ctx, const QString& text);
// Logs "crc error" when the check byte does not match; the message is still applied.
void CheckByte(DecoderContext& ctx, const Message& msg);
// True when the end marker is in place; otherwise logs "parsing error1".
bool EndMarker(DecoderContext& ctx, const Message& msg);
