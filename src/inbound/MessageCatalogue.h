#pragma once

#include "base/GlobalUnit.h"

#include <array>

class Message;
struct DecoderContext;

// How long a kind's body is: a fixed layout, L bytes, a count byte and `size`-byte records, or
// one of two layouts chosen by L (L == whenL: L bytes; otherwise `size` bytes).
struct BodyLayout {
    enum Kind { Fixed, FromL, Counted, ByL } kind;
    int size = 0;
    int whenL = 0;
};

enum class Position { Past, On }; // where decoding goes on: past the end marker, or on it

using Effect = void (*)(DecoderContext&, const Message&);
// A whole handler for kinds whose steps interleave with the checks; returns where decoding
// goes on.
using CustomHandler = int (*)(DecoderContext&, Message&);

// One inbound message kind: its type byte, decoder state, body layout and effects.
struct MessageKind {
    quint8 type;
    TState state;
    BodyLayout layout;
    Position position;
    Effect atDecodeTime = nullptr; // while the body is read, whatever the checks say
    Effect apply = nullptr;        // only with the end marker in place
    // Flags set after the checks, whatever their outcome.
    std::array<bool StationFields::*, 2> always{};
    CustomHandler custom = nullptr;
};

const MessageKind* FindKindByType(quint8 type);
const MessageKind* FindKindByState(TState state);
