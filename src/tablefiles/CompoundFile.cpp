/*
 * Lays out a whole compound file in memory around one stream. Sector counts are settled first,
 * since the FAT must also list its own sectors; the buffer is then allocated once at its final
 * size and filled by absolute offset. The sectors follow in a fixed order, FAT, DIFAT, directory,
 * stream data, so their numbers are computed from the counts. A change to that order has to reach
 * the header fields, the FAT marks and the directory entry together.
 */
#include "tablefiles/CompoundFile.h"

#include <QtEndian>
#include <cstring>

namespace {
constexpr qsizetype kSector = 512;
constexpr qsizetype kMiniStreamCutoff = 4096;
constexpr qsizetype kIdsPerSector = kSector / 4;
constexpr qsizetype kHeaderFatIds = 109;
constexpr qsizetype kDirEntry = 128;
constexpr quint32 kDifatSect = 0xFFFFFFFC;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint8 kStream = 2;
constexpr quint8 kRoot = 5;

void put16(QByteArray& out, qsizetype at, quint16 v) {
    qToLittleEndian(v, out.data() + at);
}
void put32(QByteArray& out, qsizetype at, quint32 v) {
    qToLittleEndian(v, out.data() + at);
}

qsizetype sectorsFor(qsizetype bytes) {
    return (bytes + kSector - 1) / kSector;
}

// One 128-byte directory entry: a red-black tree node, all black, with no siblings.
void putEntry(QByteArray& out, qsizetype at, const QString& name, quint8 type, quint32 child,
              quint32 start, quint32 size) {
    for (qsizetype i = 0; i < name.size(); ++i)
        put16(out, at + 2 * i, name[i].unicode());
    // The length is in bytes and counts the terminating zero, which the zero-filled buffer already
    // supplies: "Root Entry" gives (10 + 1) * 2 = 22. The name field ends at 0x40, so a name must
    // be at most 31 UTF-16 units long.
    put16(out, at + 0x40, quint16((name.size() + 1) * 2));
    out[at + 0x42] = char(type);
    out[at + 0x43] = 1;
    put32(out, at + 0x44, kFree);
    put32(out, at + 0x48, kFree);
    put32(out, at + 0x4C, child);
    put32(out, at + 0x74, start);
    put32(out, at + 0x78, size);
}
} // namespace

QByteArray CompoundFileWithStream(const QString& name, QByteArray stream) {
    if (stream.size() < kMiniStreamCutoff) stream.append(kMiniStreamCutoff - stream.size(), '\0');
    const qsizetype data = sectorsFor(stream.size());
    // The FAT covers itself, the DIFAT sectors beyond the header's 109 ids, the directory and
    // the data; grow both until they cover everything.
    qsizetype fat = 1;
    qsizetype difat = 0;
    for (;;) {
        difat = fat > kHeaderFatIds
                    ? (fat - kHeaderFatIds + kIdsPerSector - 2) / (kIdsPerSector - 1)
                    : 0;
        // Rounds up to 128 ids per sector, the lone 1 being the directory sector. With 127 data
        // sectors one FAT sector is too few: (1 + 0 + 1 + 127 + 127) / 128 = 2. The next pass with
        // fat = 2 again needs 2 and stops.
        const qsizetype needed = (fat + difat + 1 + data + kIdsPerSector - 1) / kIdsPerSector;
        if (needed <= fat) break;
        fat = needed;
    }
    const qsizetype dir = fat + difat;
    const qsizetype first = dir + 1;
    const qsizetype total = first + data;

    // One sector more than total, for the header that precedes sector 0. Zero filling also
    // supplies the tail of the last data sector.
    QByteArray out(kSector * (1 + total), '\0');
    const auto sector = [](qsizetype s) { return kSector * (1 + s); };

    // Header.
    const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::memcpy(out.data(), signature, 8);
    put16(out, 0x18, 0x003E);
    put16(out, 0x1A, 0x0003);
    put16(out, 0x1C, 0xFFFE);
    put16(out, 0x1E, 9);
    put16(out, 0x20, 6);
    put32(out, 0x2C, quint32(fat));
    put32(out, 0x30, quint32(dir));
    put32(out, 0x38, quint32(kMiniStreamCutoff));
    put32(out, 0x3C, kEndOfChain);
    put32(out, 0x44, difat ? quint32(fat) : kEndOfChain);
    put32(out, 0x48, quint32(difat));
    for (qsizetype i = 0; i < kHeaderFatIds; ++i)
        put32(out, 0x4C + 4 * i, i < fat ? quint32(i) : kFree);

    // DIFAT sectors: 127 FAT sector ids each, then the next DIFAT sector.
    for (qsizetype d = 0; d < difat; ++d) {
        for (qsizetype i = 0; i < kIdsPerSector - 1; ++i) {
            const qsizetype id = kHeaderFatIds + d * (kIdsPerSector - 1) + i;
            put32(out, sector(fat + d) + 4 * i, id < fat ? quint32(id) : kFree);
        }
        put32(out, sector(fat + d) + kSector - 4,
              d + 1 < difat ? quint32(fat + d + 1) : kEndOfChain);
    }

    // FAT: its own sectors, the DIFAT, the directory, then one chain for the stream.
    const auto setNext = [&](qsizetype s, quint32 next) { put32(out, sector(0) + 4 * s, next); };
    // The FAT sectors are contiguous from sector 0, so entry s can be addressed as in one flat
    // array. Ids past the end of the file stay free.
    for (qsizetype s = 0; s < fat * kIdsPerSector; ++s)
        setNext(s, kFree);
    for (qsizetype s = 0; s < fat; ++s)
        setNext(s, kFatSect);
    for (qsizetype s = fat; s < dir; ++s)
        setNext(s, kDifatSect);
    setNext(dir, kEndOfChain);
    for (qsizetype s = first; s < total; ++s)
        setNext(s, s + 1 < total ? quint32(s + 1) : kEndOfChain);

    // Directory: the root storage and the one stream; the other two entries stay unused.
    for (qsizetype e = 0; e < kSector / kDirEntry; ++e)
        for (qsizetype field : {0x44, 0x48, 0x4C})
            put32(out, sector(dir) + e * kDirEntry + field, kFree);
    // Child 1 is the stream's entry below; the root has no mini stream, so its chain is empty.
    putEntry(out, sector(dir), QStringLiteral("Root Entry"), kRoot, 1, kEndOfChain, 0);
    putEntry(out, sector(dir) + kDirEntry, name, kStream, kFree, quint32(first),
             quint32(stream.size()));

    std::memcpy(out.data() + sector(first), stream.constData(), size_t(stream.size()));
    return out;
}
