/*
 * Finds a named stream in a compound file and returns a copy of its bytes. The Container works on
 * a borrowed view: open() turns the header into a flat FAT, and chain() follows such a table
 * through an area of equal units, so it serves regular sectors and the mini stream alike. The FAT
 * has to be loaded before sectors() can follow a chain. Reading goes from the header to the
 * directory, then to the matching entry and its own chain.
 */
#include "tablefiles/CompoundFileReader.h"

#include <QtEndian>
#include <vector>

namespace {
constexpr qsizetype kHeader = 512;
constexpr qsizetype kDirEntry = 128;
constexpr qsizetype kHeaderFatIds = 109;
constexpr quint32 kMaxRegSect = 0xFFFFFFFA;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint16 kMaxNameBytes = 64;
constexpr quint8 kStream = 2;
constexpr quint8 kRoot = 5;

class Container {
public:
    explicit Container(QByteArrayView file) : file_(file) {}

    // Compares with size - n instead of adding at + n, which could overflow. When n exceeds the
    // file size the right side is negative and the test fails. u16() and u32() do no check of
    // their own, so the range must be known before they are called.
    bool has(qsizetype at, qsizetype n) const {
        return at >= 0 && n >= 0 && at <= file_.size() - n;
    }
    quint16 u16(qsizetype at) const { return qFromLittleEndian<quint16>(file_.data() + at); }
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(file_.data() + at); }
    QByteArrayView bytes(qsizetype at, qsizetype n) const { return file_.sliced(at, n); }

    // Sector size, FAT and mini FAT from the header; false when any of it is unsound.
    bool open() {
        const quint16 shift = u16(0x1E);
        // 6 means mini sectors of 64 bytes, the unit ReadCompoundStream passes to chain() for
        // small streams.
        if ((shift != 9 && shift != 12) || u16(0x20) != 6) return false;
        sector_ = qsizetype(1) << shift;
        maxSectors_ = file_.size() / sector_;
        const quint32 fatCount = u32(0x2C);
        if (fatCount > maxSectors_) return false;
        std::vector<quint32> fatSectors;
        for (qsizetype i = 0; i < kHeaderFatIds && qsizetype(fatSectors.size()) < fatCount; ++i)
            fatSectors.push_back(u32(0x4C + 4 * i));
        quint32 difat = u32(0x44);
        for (qsizetype seen = 0; qsizetype(fatSectors.size()) < fatCount; ++seen) {
            if (difat > kMaxRegSect || seen > maxSectors_ || !has(offset(difat), sector_))
                return false;
            for (qsizetype i = 0; i + 1 < sector_ / 4 && qsizetype(fatSectors.size()) < fatCount;
                 ++i)
                fatSectors.push_back(u32(offset(difat) + 4 * i));
            difat = u32(offset(difat) + sector_ - 4);
        }
        for (quint32 s : fatSectors) {
            if (s > kMaxRegSect || !has(offset(s), sector_)) return false;
            for (qsizetype i = 0; i < sector_; i += 4)
                fat_.push_back(u32(offset(s) + i));
        }
        return true;
    }

    // The sectors of a chain, with every sector inside the file and no loop.
    std::optional<QByteArray> chain(quint32 start, const std::vector<quint32>& table,
                                    qsizetype unit, QByteArrayView area) const {
        // A chain longer than the number of units in the area must visit one twice, so the length
        // limit also stops loops: with 10 units, a sector that points to itself is refused after
        // 10 steps. The checks run before the loop's step reads table[s]. A start of kEndOfChain
        // gives an empty array, not a failure.
        const qsizetype limit = area.size() / unit;
        qsizetype length = 0;
        for (quint32 s = start; s != kEndOfChain; s = table[s], ++length)
            if (s > kMaxRegSect || length >= limit || s >= table.size() || qsizetype(s) >= limit)
                return std::nullopt;
        // Walked once to check it and size the copy, so the copy is made in one piece.
        QByteArray out;
        out.reserve(length * unit);
        for (quint32 s = start; s != kEndOfChain; s = table[s])
            out += area.sliced(qsizetype(s) * unit, unit);
        return out;
    }
    std::optional<QByteArray> sectors(quint32 start) const {
        // Skips the header so that sector 0 sits at offset 0. With 4096-byte sectors the file may
        // be shorter than one sector, and min() then leaves an empty area.
        return chain(start, fat_, sector_, file_.sliced(std::min(sector_, file_.size())));
    }
    qsizetype sector() const { return sector_; }

private:
    qsizetype offset(quint32 s) const { return sector_ * (qsizetype(s) + 1); }

    QByteArrayView file_;
    qsizetype sector_ = 512;
    qsizetype maxSectors_ = 0;
    std::vector<quint32> fat_;
};

std::vector<quint32> ids(QByteArrayView bytes) {
    std::vector<quint32> out;
    out.reserve(size_t(bytes.size() / 4));
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        out.push_back(qFromLittleEndian<quint32>(bytes.data() + i));
    return out;
}
} // namespace

std::optional<QByteArray> ReadCompoundStream(QByteArrayView file, const QStringList& names,
                                             QString* reason) {
    const QString damaged = QStringLiteral("файл повреждён: неверная структура составного файла");
    Container in(file);
    // These 512 bytes cover the header reads made here and in open(): the last of the 109 ids ends
    // at 0x4C + 4 * 109 = 512.
    if (!in.has(0, kHeader) || !file.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        *reason = QStringLiteral("файл не является книгой Excel 97-2003 (.xls)");
        return std::nullopt;
    }
    const quint32 miniCutoff = in.u32(0x38);
    const quint32 dirStart = in.u32(0x30);
    const quint32 miniFatStart = in.u32(0x3C);
    if (!in.open()) {
        *reason = damaged;
        return std::nullopt;
    }
    const std::optional<QByteArray> dir = in.sectors(dirStart);
    if (!dir) {
        *reason = damaged;
        return std::nullopt;
    }
    // Entries of the directory; the root comes first and owns the mini stream.
    struct Entry {
        QString name;
        quint8 type = 0;
        quint32 start = 0;
        quint32 size = 0;
    };
    std::vector<Entry> entries;
    for (qsizetype at = 0; at + kDirEntry <= dir->size(); at += kDirEntry) {
        const char* e = dir->constData() + at;
        const quint16 nameBytes = qFromLittleEndian<quint16>(e + 0x40);
        if (nameBytes > kMaxNameBytes) {
            *reason = damaged;
            return std::nullopt;
        }
        Entry entry;
        // Stops short of the terminating zero that nameBytes counts: 22 bytes give 10 characters.
        // A count of 0 gives an empty name.
        for (qsizetype i = 0; i + 2 < nameBytes; i += 2)
            entry.name += QChar(qFromLittleEndian<quint16>(e + i));
        entry.type = quint8(e[0x42]);
        entry.start = qFromLittleEndian<quint32>(e + 0x74);
        entry.size = qFromLittleEndian<quint32>(e + 0x78);
        entries.push_back(entry);
    }
    if (entries.empty() || entries.front().type != kRoot) {
        *reason = damaged;
        return std::nullopt;
    }
    // Points into entries, which must not grow from here on.
    const Entry* found = nullptr;
    for (const QString& name : names) {
        for (const Entry& entry : entries)
            if (entry.type == kStream && entry.name.compare(name, Qt::CaseInsensitive) == 0) {
                found = &entry;
                break;
            }
        if (found) break;
    }
    if (!found) {
        *reason = QStringLiteral("в файле нет книги Excel");
        return std::nullopt;
    }
    std::optional<QByteArray> stream;
    if (found->size >= miniCutoff) {
        stream = in.sectors(found->start);
    } else {
        // Small streams live in 64-byte units inside the root entry's own chain, linked by the
        // mini FAT: unit 3 is bytes 192 to 255 of mini.
        const std::optional<QByteArray> miniFat = in.sectors(miniFatStart);
        const std::optional<QByteArray> mini = in.sectors(entries.front().start);
        if (miniFat && mini) stream = in.chain(found->start, ids(*miniFat), 64, *mini);
    }
    if (!stream || stream->size() < qsizetype(found->size)) {
        *reason = damaged;
        return std::nullopt;
    }
    // Chains come in whole units: a stream of 5000 bytes in 512-byte sectors arrives as 5120 and
    // is cut back.
    stream->truncate(found->size);
    return stream;
}
