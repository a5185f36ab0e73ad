/*
 * Splits a workbook stream into records and decodes the values inside them. BiffStream::next()
 * joins a record with its CONTINUE parts as views of the stream, so the stream's bytes must
 * outlive the record. BiffRecord then reads forward through those parts with one shared position;
 * numbers may cross a boundary freely, while characters need a new option byte there. A failed
 * read returns false and does not restore the position.
 */
#include "tablefiles/BiffRecords.h"

#include <QtEndian>
#include <bit>
#include <cstring>

namespace {
constexpr quint16 rtContinue = 0x003C;
constexpr qsizetype kRecordHeader = 4;
constexpr qsizetype kMaxRecordData = 8224;
// Option byte of a text: two bytes per character; rich-text runs; extension data.
constexpr quint8 kHighByte = 0x01;
constexpr quint8 kExtended = 0x04;
constexpr quint8 kRich = 0x08;
} // namespace

// An empty part counts as ended at once. Past the last part this is false, so callers test for
// that separately.
bool BiffRecord::atPartEnd() const {
    return part_ < parts.size() && pos_ == parts[part_].size();
}

// To read 8 bytes with 3 left in the part, it copies 3, steps to the next part and copies 5. A
// null out only moves the position.
bool BiffRecord::takeAcross(qsizetype n, char* out) {
    while (n > 0) {
        if (part_ >= parts.size()) return false;
        if (atPartEnd()) {
            ++part_;
            pos_ = 0;
            continue;
        }
        const qsizetype chunk = std::min(n, parts[part_].size() - pos_);
        if (out) {
            std::memcpy(out, parts[part_].data() + pos_, size_t(chunk));
            out += chunk;
        }
        pos_ += chunk;
        n -= chunk;
    }
    return true;
}

bool BiffRecord::f64(double* v) {
    char b[8];
    if (!take(8, b)) return false;
    *v = std::bit_cast<double>(qFromLittleEndian<quint64>(b));
    return true;
}

bool BiffRecord::skip(qsizetype n) {
    return take(n, nullptr);
}

bool BiffRecord::text(qsizetype count, QString* out) {
    quint8 options = 0;
    return u8(&options) && chars(count, options, out);
}

// The width can change at a boundary: of 10 characters, 6 may fill the last 12 bytes of a part at
// two bytes each, and the other 4 follow at one byte each if the next option byte says so.
bool BiffRecord::chars(qsizetype count, quint8 options, QString* out) {
    out->clear();
    out->reserve(count); // one allocation, whatever parts the characters span
    bool high = options & kHighByte;
    while (count > 0) {
        // Tested only while characters are still due, so a text that ends exactly with its part
        // leaves the next part's first byte unread.
        if (atPartEnd()) {
            // The characters go on in the next part, which starts with its own option byte.
            ++part_;
            pos_ = 0;
            if (part_ >= parts.size() || !u8(&options)) return false;
            high = options & kHighByte;
        }
        if (part_ >= parts.size()) return false;
        const qsizetype room = (parts[part_].size() - pos_) / (high ? 2 : 1);
        // A lone byte left where two are needed fails here; a character is not put together from
        // two parts.
        if (room == 0) return false;
        const qsizetype n = std::min(count, room);
        const char* p = parts[part_].data() + pos_;
        const qsizetype at = out->size();
        out->resize(at + n);
        char16_t* to = reinterpret_cast<char16_t*>(out->data()) + at;
        for (qsizetype i = 0; i < n; ++i)
            to[i] = high ? qFromLittleEndian<quint16>(p + 2 * i) : char16_t(quint8(p[i]));
        pos_ += n * (high ? 2 : 1);
        count -= n;
    }
    return true;
}

// The run count and the extension size stand before the characters, but their data comes after, at
// 4 bytes a run. That data is skipped as plain bytes, with no option byte at a boundary.
bool BiffRecord::unicodeString(QString* out) {
    quint16 count = 0;
    quint8 options = 0;
    if (!u16(&count) || !u8(&options)) return false;
    quint16 runs = 0;
    quint32 extension = 0;
    if ((options & kRich) && !u16(&runs)) return false;
    if ((options & kExtended) && !u32(&extension)) return false;
    if (!chars(count, options, out)) return false;
    return skip(4 * qsizetype(runs)) && skip(qsizetype(extension));
}

std::optional<BiffRecord> BiffStream::next() {
    const auto header = [this](quint16* type, quint16* size) {
        // A stream shorter than a header makes the right side negative, so the test also covers an
        // empty stream.
        if (pos_ > stream_.size() - kRecordHeader) return false;
        *type = qFromLittleEndian<quint16>(stream_.data() + pos_);
        *size = qFromLittleEndian<quint16>(stream_.data() + pos_ + 2);
        return true;
    };
    quint16 type = 0;
    quint16 size = 0;
    if (!header(&type, &size)) return std::nullopt;
    BiffRecord record;
    record.type = type;
    for (;;) {
        if (size > kMaxRecordData || pos_ + kRecordHeader + size > stream_.size()) {
            // The position stays at the bad header, and the parts gathered so far are dropped with
            // the record.
            damaged_ = true;
            return std::nullopt;
        }
        record.parts.push_back(stream_.sliced(pos_ + kRecordHeader, size));
        pos_ += kRecordHeader + size;
        // The header is only looked at here. If it is not a CONTINUE, pos_ still points to it and
        // the next call starts there.
        if (!header(&type, &size) || type != rtContinue) break;
    }
    return record;
}

// Bit 1 marks a 30-bit signed integer and bit 0 a division by 100: 0x134B has both, so 1234
// becomes 12.34. Without bit 1 the upper 30 bits are the top of a double: 0x3FF00000 gives 1.0.
double RkValue(quint32 rk) {
    double value = 0;
    if (rk & 0x02)
        value = double(qint32(rk) >> 2);
    else
        value = std::bit_cast<double>(quint64(rk & 0xFFFFFFFC) << 32);
    return (rk & 0x01) ? value / 100 : value;
}
