#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>
#include <QtEndian>
#include <cstring>
#include <optional>
#include <vector>

// BIFF8 records of a workbook stream. Every read is checked against the bytes given.

// The body of one record and of the CONTINUE records that follow it, read as one sequence.
// Texts that run into a CONTINUE part start that part with a fresh option byte.
class BiffRecord {
public:
    quint16 type = 0;
    // Most records have one part: kept inline, no allocation per cell.
    QVarLengthArray<QByteArrayView, 2> parts;

    // Inline: a workbook of thousands of rows reads a few numbers per cell.
    bool u8(quint8* v) { return take(1, reinterpret_cast<char*>(v)); }
    bool u16(quint16* v) { return number(v); }
    bool u32(quint32* v) { return number(v); }
    bool f64(double* v);
    bool skip(qsizetype n);
    // An XLUnicodeString body: the character count was read by the caller (8 or 16 bits).
    bool text(qsizetype count, QString* out);
    // A 16-bit counted Unicode string with its option byte, rich runs and extension skipped.
    bool unicodeString(QString* out);

private:
    bool chars(qsizetype count, quint8 options, QString* out);
    bool take(qsizetype n, char* out) {
        if (part_ < parts.size() && n <= parts[part_].size() - pos_) { // the usual case
            if (out) std::memcpy(out, parts[part_].data() + pos_, size_t(n));
            pos_ += n;
            return true;
        }
        return takeAcross(n, out);
    }
    // Bytes that run into the next parts.
    bool takeAcross(qsizetype n, char* out);
    template <typename Number> bool number(Number* v) {
        char b[sizeof(Number)];
        if (!take(sizeof b, b)) return false;
        *v = qFromLittleEndian<Number>(b);
        return true;
    }
    bool atPartEnd() const;

    qsizetype part_ = 0;
    qsizetype pos_ = 0;
};

// Walks the records of a stream from an offset.
class BiffStream {
public:
    explicit BiffStream(QByteArrayView stream, qsizetype offset = 0)
        : stream_(stream), pos_(offset) {}
    // The next record with its CONTINUE parts; nothing at the end of the stream or when the
    // record header claims bytes the stream does not hold (then damaged() is true).
    std::optional<BiffRecord> next();
    bool damaged() const { return damaged_; }

private:
    QByteArrayView stream_;
    qsizetype pos_;
    bool damaged_ = false;
};

// The value of an RK number.
double RkValue(quint32 rk);
