/*
 * Builds outgoing frames, computes their check byte and renders bytes as hex text for display. The
 * hex functions all end in AppendPieces, which measures the pieces, grows the string once and then
 * writes straight into its buffer. The measured size and the characters written must therefore
 * agree exactly. Hex digits come from a table of ready-made entries that are stored whole and
 * partly overlap.
 */
#include "link/Frame.h"

#include <algorithm>
#include <array>
#include <cstring>

// XORs the bytes from typeIndex to lastBodyIndex, both included. The bounds are clamped to the
// bytes given, so a typeIndex of -1 starts at the first byte, and an empty range gives 0.
quint8 FrameCheck(QByteArrayView bytes, int typeIndex, int lastBodyIndex) {
    quint8 check = 0;
    const int first = std::max(typeIndex, 0);
    const int last = std::min(lastBodyIndex, int(bytes.size()) - 1);
    for (int i = first; i <= last; ++i)
        check ^= quint8(bytes[i]);
    return check;
}

MsgData BuildFrame(quint8 type, QByteArrayView body) {
    // A longer body is cut to the maximum without notice, and the length byte states the cut size.
    const int length = std::min(int(body.size()), frame::kMaxBody);
    QByteArray bytes;
    bytes.reserve(length + frame::kOverhead);
    bytes.append(char(frame::kStart));
    bytes.append(char(type));
    bytes.append(char(length));
    bytes.append(body.first(length));
    // Index 1 skips the start byte. With a body of 2 the bytes so far are start, type, length and
    // two of body, so the last index is 2 + 2 = 4.
    bytes.append(char(FrameCheck(bytes, 1, 2 + length)));
    bytes.append(char(frame::kEnd));
    MsgData msg;
    msg.Msg = std::move(bytes);
    return msg;
}

namespace {
// Each byte's digits with its blank as UTF-16, one 8-byte entry per byte and layout (the fourth
// character is 0), so a dump stores one word per byte.
struct HexEntries {
    std::array<std::array<char16_t, 4>, 256> before{};
    std::array<std::array<char16_t, 4>, 256> after{};
    constexpr HexEntries() {
        constexpr char16_t digits[] = u"0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            // Byte 0x4F becomes blank, 4, F in this layout and 4, F, blank in the other.
            before[size_t(b)] = {u' ', digits[b >> 4], digits[b & 0x0F], 0};
            after[size_t(b)] = {digits[b >> 4], digits[b & 0x0F], u' ', 0};
        }
    }
};
constexpr HexEntries kHex;

// Each store writes a whole entry and the next one overwrites its tail; the last one's tail
// lands on what follows (a later piece, or the string's terminator, which stays 0).
template <qsizetype Width, typename Table>
char16_t* writeEntries(char16_t* out, QByteArrayView bytes, const Table& table) {
    for (char c : bytes) {
        // Four characters are stored but out moves by Width, so at width 3 the last store reaches
        // one character past its piece, which is at worst the terminator.
        std::memcpy(out, table[quint8(c)].data(), sizeof table[0]);
        out += Width;
    }
    return out;
}

char16_t* writeHex(char16_t* out, QByteArrayView bytes, HexBlank blank) {
    switch (blank) {
    case HexBlank::Before:
        return writeEntries<3>(out, bytes, kHex.before);
    case HexBlank::After:
        return writeEntries<3>(out, bytes, kHex.after);
    case HexBlank::None: // the digits of the "after" entry; the blank is overwritten
        // The last byte is written by hand below, so there must be one. At width 2 a whole entry
        // would reach two characters past the piece, one beyond the terminator.
        if (bytes.isEmpty()) return out;
        out = writeEntries<2>(out, bytes.first(bytes.size() - 1), kHex.after);
        out[0] = kHex.after[quint8(bytes.back())][0];
        out[1] = kHex.after[quint8(bytes.back())][1];
        return out + 2;
    }
    return out;
}

// Has to match what AppendPieces writes for each kind: a hex byte takes 2 characters without a
// blank and 3 with one.
qsizetype pieceSize(const LinePiece& piece) {
    switch (piece.kind) {
    case LinePiece::Kind::Text:
        return piece.text.size();
    case LinePiece::Kind::Latin1:
        return piece.latin1.size();
    case LinePiece::Kind::Hex:
        return piece.bytes.size() * (piece.blank == HexBlank::None ? 2 : 3);
    }
    return 0;
}

QString hexDump(QStringView caption, QByteArrayView bytes, HexBlank blank) {
    QString text;
    text.reserve(caption.size() + bytes.size() * 3);
    text += caption;
    AppendHex(text, bytes, blank);
    return text;
}
} // namespace

void AppendHex(QString& text, QByteArrayView bytes, HexBlank blank) {
    AppendPieces(text, {{bytes, blank}});
}

void AppendPieces(QString& text, std::initializer_list<LinePiece> pieces) {
    qsizetype added = 0;
    for (const LinePiece& piece : pieces)
        added += pieceSize(piece);
    // The old length is where writing begins. Resizing may move the buffer, so the pointer is
    // taken afterwards, and no piece may view the string being extended.
    const qsizetype at = text.size();
    text.resize(at + added);
    char16_t* out = reinterpret_cast<char16_t*>(text.data()) + at;
    // Pieces are written strictly left to right, because a hex piece can spill a 0 onto the first
    // character of the next one, which then overwrites it.
    for (const LinePiece& piece : pieces) {
        switch (piece.kind) {
        case LinePiece::Kind::Text:
            out = std::copy_n(piece.text.utf16(), piece.text.size(), out);
            break;
        case LinePiece::Kind::Latin1:
            // Latin-1 codes equal their UTF-16 values; going through quint8 keeps those from 0x80
            // up from turning negative.
            for (char c : piece.latin1)
                *out++ = char16_t(quint8(c));
            break;
        case LinePiece::Kind::Hex:
            out = writeHex(out, piece.bytes, piece.blank);
            break;
        }
    }
}

QString HexDump(QByteArrayView bytes) {
    return hexDump({}, bytes, HexBlank::Before);
}
QString MsgToHex(const MsgData& msg) {
    return HexDump(msg.Msg);
}
QString HexDumpTrailing(QByteArrayView bytes) {
    return hexDump({}, bytes, HexBlank::After);
}
QString HexDigits(QByteArrayView bytes) {
    return hexDump({}, bytes, HexBlank::None);
}
QString HexByte(int byte) {
    // Only the low eight bits are kept, so 0x1A5 prints as A5.
    const char b = char(byte);
    return hexDump({}, QByteArrayView(&b, 1), HexBlank::None);
}

QString HexLine(QStringView caption, QByteArrayView bytes, bool trailingBlanks) {
    return hexDump(caption, bytes, trailingBlanks ? HexBlank::After : HexBlank::Before);
}
