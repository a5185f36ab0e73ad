#pragma once

#include "link/MsgData.h"

#include <QString>
#include <initializer_list>

// Frame envelope: 3C type length body[length] check 3E. The check byte is the XOR of type,
// length and every body byte; markers are never escaped, the end is found from the length byte.
namespace frame {
inline constexpr quint8 kStart = 0x3C;
inline constexpr quint8 kEnd = 0x3E;
inline constexpr int kOverhead = 5;
inline constexpr int kMaxBody = 255;
inline constexpr int kMaxFrame = kMaxBody + kOverhead;
} // namespace frame

// XOR over bytes[typeIndex..lastBodyIndex]; indexes outside the buffer are not read.
quint8 FrameCheck(QByteArrayView bytes, int typeIndex, int lastBodyIndex);

// A whole frame; a body over 255 bytes is cut to 255 (no builder produces one).
MsgData BuildFrame(quint8 type, QByteArrayView body);

// " 3C 8B ..." : a blank before each byte's two upper-case hexadecimal digits.
QString HexDump(QByteArrayView bytes);
QString MsgToHex(const MsgData& msg);

// "3C 8B ... " : the receive log's layout, digits first and a blank after each byte.
QString HexDumpTrailing(QByteArrayView bytes);

// How a dump places its blanks: " 3C 8B" (Before), "3C 8B " (After), "3C8B" (None).
enum class HexBlank { Before, After, None };
// Appends the dump to text in place: log lines are built in one reused buffer.
void AppendHex(QString& text, QByteArrayView bytes, HexBlank blank = HexBlank::Before);

// A piece of a log line: a text, or bytes as a dump laid out by its HexBlank.
struct LinePiece {
    enum class Kind { Text, Latin1, Hex };
    template <size_t N> LinePiece(const char16_t (&literal)[N]) : text(literal, qsizetype(N - 1)) {}
    LinePiece(const QString& string) : text(string) {}
    LinePiece(QLatin1StringView string) : latin1(string), kind(Kind::Latin1) {}
    LinePiece(QByteArrayView dumped, HexBlank layout)
        : bytes(dumped), blank(layout), kind(Kind::Hex) {}

    QStringView text;
    QLatin1StringView latin1;
    QByteArrayView bytes;
    HexBlank blank = HexBlank::Before;
    Kind kind = Kind::Text;
};
// Appends the pieces with one resize of the text: the busy log lines are built this way.
void AppendPieces(QString& text, std::initializer_list<LinePiece> pieces);

// A log line: the caption, then HexDump (or HexDumpTrailing) of the bytes, built in one go.
QString HexLine(QStringView caption, QByteArrayView bytes, bool trailingBlanks = false);
// "3C8B..." : digits only; "0A" for one byte.
QString HexDigits(QByteArrayView bytes);
QString HexByte(int byte);
