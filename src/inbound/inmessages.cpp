/*
 * Runs a state machine over the received bytes: find the start byte, look up the kind by its type
 * byte, then decode the rest of the message in one step. The state lives in the station fields, so
 * a start or type byte that ends one call still counts in the next. Within a message, takeBody
 * must succeed before the check byte, the end marker or a handler is touched, because they index
 * by the body size.
 */
#include "inbound/inmessages.h"

#include "base/EventLog.h"
#include "inbound/MessageCatalogue.h"
#include "link/Frame.h"

bool Message::takeBody(int size) {
    // With L at index 2 and a body of 3, the check byte is at 6 and the end marker at 7, so at
    // least 8 bytes are needed.
    if (size < 0 || lengthIndex_ + 2 + size >= bytes_.size()) return false;
    bodySize_ = size;
    return true;
}

bool Message::checkByteMatches() const {
    return FrameCheck(bytes_, typeIndex_, lengthIndex_ + bodySize_) ==
           quint8(bytes_[lengthIndex_ + 1 + bodySize_]);
}

bool Message::endMarkerInPlace() const {
    return quint8(bytes_[endMarkerIndex()]) == frame::kEnd;
}

void LogLine(DecoderContext& ctx, const QString& text) {
    if (ctx.logLines) ctx.log.LogPrint(text);
}

void CheckByte(DecoderContext& ctx, const Message& msg) {
    if (msg.checkByteMatches()) return;
    ++ctx.link.counters.badCheck;
    LogLine(ctx, QStringLiteral("crc error"));
}

bool EndMarker(DecoderContext& ctx, const Message& msg) {
    if (msg.endMarkerInPlace()) return true;
    ++ctx.link.counters.badEnd;
    LogLine(ctx, QStringLiteral("parsing error1"));
    return false;
}

void Decoder::DecodeInbound(QByteArrayView bytes) {
    // The type byte's index does not outlive a call: a kind that started in an earlier call
    // covers the check byte from this call's first byte.
    int typeIndex = -1;
    int position = 0;
    TState& state = ctx_.fields.DecoderState;
    const int count = int(bytes.size());
    while (position < count) {
        if (state == TState::cStart) {
            if (quint8(bytes[position]) == frame::kStart) state = TState::cType;
            ++position;
        } else if (state == TState::cType) {
            const MessageKind* kind = FindKindByType(quint8(bytes[position]));
            // An unknown type sends the search back to the next start byte; the type byte itself
            // is not tried as a start.
            state = kind ? kind->state : TState::cStart;
            if (!kind) ++ctx_.link.counters.unknownType;
            typeIndex = position;
            ++position;
        } else {
            if (const MessageKind* kind = FindKindByState(state))
                position = decodeKind(*kind, bytes, typeIndex, position);
            state = TState::cStart;
        }
    }
}

int Decoder::decodeKind(const MessageKind& kind, QByteArrayView bytes, int typeIndex,
                        int position) {
    Message msg(bytes, typeIndex, position);
    // L is readable because the caller's loop keeps position inside the bytes. A counted layout
    // takes its count from the first body byte: 3 entries of 4 bytes give 1 + 3 * 4 = 13. If that
    // byte is absent, the size becomes -1 and takeBody rejects it.
    int size = kind.layout.size;
    if (kind.layout.kind == BodyLayout::FromL)
        size = msg.L();
    else if (kind.layout.kind == BodyLayout::Counted)
        size = position + 1 < bytes.size() ? 1 + msg.at(0) * kind.layout.size : -1;
    else if (kind.layout.kind == BodyLayout::ByL)
        size = msg.L() == kind.layout.whenL ? kind.layout.whenL : kind.layout.size;
    if (!msg.takeBody(size)) {
        // The layout runs past the bytes given: nothing of it is used.
        ++ctx_.link.counters.badEnd;
        LogLine(ctx_, QStringLiteral("parsing error1"));
        // Returning the full size ends the caller's loop, so a body cut off here is not resumed by
        // the next call.
        return int(bytes.size());
    }
    int next = 0;
    if (kind.custom) {
        // A custom decoder does its own check and end-marker tests and decides where scanning
        // resumes.
        next = kind.custom(ctx_, msg);
    } else {
        // Runs before both tests, so its effect stays even when the end marker turns out to be
        // missing.
        if (kind.atDecodeTime) kind.atDecodeTime(ctx_, msg);
        CheckByte(ctx_, msg);
        if (EndMarker(ctx_, msg)) {
            if (kind.apply) kind.apply(ctx_, msg);
            if (ctx_.applied) ctx_.applied(kind.state, msg);
        }
        next = kind.position == Position::Past ? msg.endMarkerIndex() + 1 : msg.endMarkerIndex();
    }
    // These flags are raised even without a valid end marker, but not when the body did not fit.
    // Null slots are skipped.
    for (bool StationFields::*flag : kind.always)
        if (flag) ctx_.fields.*flag = true;
    return next;
}
