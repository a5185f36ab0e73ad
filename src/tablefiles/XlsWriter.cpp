/*
 * Builds a BIFF8 workbook with one sheet in memory and wraps it in a compound file. The cell
 * records are made first, in a buffer of their own, because that pass gathers the distinct texts
 * that the globals section, which stands earlier in the stream, has to hold. The globals are
 * written next with a blank sheet offset, which is filled in once their length is known, and then
 * come the sheet's own records and the cells. Bytes assembles a record's body and record() puts
 * the type and length before it.
 */
#include "tablefiles/XlsWriter.h"

#include "link/ShortKeys.h"
#include "tablefiles/BiffRecordTypes.h"
#include "tablefiles/CompoundFile.h"

#include <QSysInfo>
#include <QtEndian>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>

using namespace biff;

namespace {
// The most bytes a BIFF8 record's body may have; longer data has to go on in CONTINUE records.
constexpr qsizetype kMaxRecordData = 8224;
constexpr quint16 kCellXF = 15; // the first cell XF follows the 15 style XFs
constexpr quint8 kUtf16 = 0x01; // string option flag: two bytes per character

// A record's body, little-endian on any machine. Each appender returns the object itself, so the
// order of a chain is the order of the fields in the file.
class Bytes {
public:
    Bytes& u8(quint8 v) { return raw(&v, 1); }
    Bytes& u16(quint16 v) { return le(v); }
    Bytes& u32(quint32 v) { return le(v); }
    Bytes& f64(double v) { return le(std::bit_cast<quint64>(v)); }
    Bytes& utf16(QStringView text) {
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return raw(text.utf16(), text.size() * 2); // already UTF-16LE
        for (QChar c : text)
            u16(c.unicode());
        return *this;
    }
    const QByteArray& data() const { return data_; }
    qsizetype size() const { return data_.size(); }
    // Empty again, keeping the buffer for the next record.
    Bytes& clear() {
        data_.resize(0);
        return *this;
    }

private:
    template <typename T> Bytes& le(T v) {
        v = qToLittleEndian(v);
        return raw(&v, sizeof v);
    }
    Bytes& raw(const void* p, qsizetype n) {
        const qsizetype at = data_.size();
        data_.resize(at + n);
        std::memcpy(data_.data() + at, p, size_t(n));
        return *this;
    }
    QByteArray data_;
};

// The length field has 16 bits and nothing is split here, so the caller keeps the body within
// kMaxRecordData.
void record(QByteArray& out, quint16 type, const Bytes& body) {
    char head[4];
    qToLittleEndian(type, head);
    qToLittleEndian(quint16(body.size()), head + 2);
    out.append(head, 4);
    out.append(body.data().constData(), body.size());
}

Bytes bof(quint16 kind) {
    // The appenders return an lvalue reference, so without std::move the finished body would be
    // copied.
    return std::move(Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06));
}

// The shared string table. A string's header never splits; its characters may go on in a
// CONTINUE record, which then starts again with the option byte.
void writeSST(QByteArray& out, const QStringList& strings, quint32 references) {
    // The first flush writes the SST record itself, and every later one a CONTINUE record.
    quint16 type = rtSST;
    Bytes body;
    body.u32(references).u32(quint32(strings.size()));
    const auto flush = [&] {
        record(out, type, body);
        type = rtContinue;
        body = Bytes();
    };
    for (const QString& s : strings) {
        QStringView rest = QStringView(s).first(std::min<qsizetype>(s.size(), kXlsMaxText));
        // A header takes 3 bytes (length and option byte), and a non-empty text must have room for
        // one character after it. At 8219 bytes the 5 still fit exactly into 8224; at 8220 the
        // record is closed first.
        if (body.size() + 3 + (rest.isEmpty() ? 0 : 2) > kMaxRecordData) flush();
        body.u16(quint16(rest.size())).u8(kUtf16);
        while (!rest.isEmpty()) {
            // Example: a first text of 5000 characters starts after 8 + 3 = 11 bytes, so (8224 -
            // 11) / 2 = 4106 characters fit. The one byte left over gives room 0, and the other
            // 894 go into a CONTINUE record after its option byte.
            qsizetype room = (kMaxRecordData - body.size()) / 2;
            if (room == 0) {
                flush();
                body.u8(kUtf16);
                room = (kMaxRecordData - 1) / 2;
            }
            const QStringView part = rest.first(std::min(room, rest.size()));
            body.utf16(part);
            rest = rest.sliced(part.size());
        }
    }
    // Writes what is left; with no strings at all this is still a table with its two counts.
    flush();
}

QByteArray globals(const QStringList& strings, quint32 references, qsizetype* sheetOffsetAt) {
    QByteArray out;
    record(out, rtBOF, bof(0x0005));
    record(out, rtCodePage, Bytes().u16(1200));
    record(out, rtWindow1,
           Bytes().u16(0).u16(0).u16(15000).u16(8000).u16(0x0038).u16(0).u16(0).u16(1).u16(600));
    const QString font = QStringLiteral("Arial");
    for (int i = 0; i < 5; ++i)
        record(out, rtFont,
               Bytes()
                   .u16(200)
                   .u16(0)
                   .u16(0x7FFF)
                   .u16(400)
                   .u16(0)
                   .u8(0)
                   .u8(0)
                   .u8(0)
                   .u8(0)
                   .u8(quint8(font.size()))
                   .u8(kUtf16)
                   .utf16(font));
    // A record's place in this sequence is its XF index, so the cell format must come last, at
    // kCellXF, the index that the cell records name.
    for (int i = 0; i <= kCellXF; ++i) {
        const bool style = i < kCellXF;
        record(out, rtXF,
               Bytes()
                   .u16(0)
                   .u16(0)
                   .u16(style ? 0xFFF5 : 0x0001)
                   .u8(0x20)
                   .u8(0)
                   .u8(0)
                   .u8(style && i > 0 ? 0xF4 : 0x00)
                   .u32(0)
                   .u32(0)
                   .u16(0x20C0));
    }
    record(out, rtStyle, Bytes().u16(0x8000).u8(0).u8(0xFF));
    // The offset is the first field of the BOUNDSHEET body, 4 bytes after the record's start
    // because of its type and length. It stays 0 until BuildXlsWorkbook fills it in.
    const QString sheetName = QStringLiteral("Лист1");
    *sheetOffsetAt = out.size() + 4;
    record(out, rtBoundSheet,
           Bytes().u32(0).u8(0).u8(0).u8(quint8(sheetName.size())).u8(kUtf16).utf16(sheetName));
    writeSST(out, strings, references);
    record(out, rtEOF, Bytes());
    return out;
}
} // namespace

QByteArray BuildXlsWorkbook(const SheetRows& rows) {
    const int rowCount = int(std::min<size_t>(rows.size(), kXlsMaxRows));
    int columns = 0;
    QStringList strings;
    // Keys are views of the rows' own texts, which outlive the table.
    std::unordered_map<std::u16string_view, quint32> stringIndex;
    // Counts every text cell, while `strings` holds each text once: cells "A", "A", "B" give 3
    // references and 2 strings.
    quint32 references = 0;
    QByteArray cells;
    // About 18 bytes a cell; a few columns a row.
    cells.reserve(qsizetype(rowCount) * 5 * 18);
    stringIndex.reserve(rowCount * 4);
    Bytes body;
    for (int r = 0; r < rowCount; ++r) {
        const auto& row = rows[size_t(r)];
        const int width = int(std::min<size_t>(row.size(), kMaxColumns));
        for (int c = 0; c < width; ++c) {
            const QVariant& cell = row[size_t(c)];
            body.clear().u16(quint16(r)).u16(quint16(c)).u16(kCellXF);
            if (cell.typeId() == QMetaType::QString) {
                // Points at the text inside the variant instead of copying it, so the key made
                // from it stays valid as long as `rows` does.
                const QString& text = *static_cast<const QString*>(cell.constData());
                if (text.isEmpty()) continue;
                // The size before the append is the new text's position in the list, so the append
                // must follow exactly when the key was added.
                const auto [it, added] =
                    stringIndex.try_emplace(TextKey(text), quint32(strings.size()));
                if (added) strings.append(text);
                ++references;
                record(cells, rtLabelSST, body.u32(it->second));
            } else if (cell.isValid()) {
                record(cells, rtNumber, body.f64(cell.toDouble()));
            } else {
                continue;
            }
            // Reached only by cells that got a record, so blank cells at the right edge do not
            // widen the sheet.
            columns = std::max(columns, c + 1);
        }
    }
    qsizetype sheetOffsetAt = 0;
    QByteArray stream = globals(strings, references, &sheetOffsetAt);
    // The stream holds just the globals at this point, so its size is where the sheet's BOF will
    // start. This has to happen before anything more is appended.
    qToLittleEndian(quint32(stream.size()), stream.data() + sheetOffsetAt);
    record(stream, rtBOF, bof(0x0010));
    record(stream, rtIndex, Bytes().u32(0).u32(0).u32(quint32(rowCount)).u32(0));
    // The bounds are one past the last row and column, which is what the counts already are.
    record(stream, rtDimensions,
           Bytes().u32(0).u32(quint32(rowCount)).u16(0).u16(quint16(columns)).u16(0));
    record(stream, rtWindow2,
           Bytes().u16(0x06B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u32(0));
    stream += cells;
    record(stream, rtEOF, Bytes());
    return CompoundFileWithStream(QStringLiteral("Workbook"), std::move(stream));
}
