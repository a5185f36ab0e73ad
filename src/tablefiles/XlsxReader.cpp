#include "tablefiles/XlsxReader.h"

#include "tablefiles/XlsReader.h"
#include "tablefiles/XlsxParts.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <string_view>
#include <zip.h>

namespace {
constexpr qint64 kChunk = 64 * 1024;
constexpr zip_uint64_t kLargestReserve = 16 << 20;

const QString kNotWorkbook = QStringLiteral("файл не является книгой Excel (.xlsx)");

QString tooLarge(qint64 limit) {
    // Rounded up: a limit under 1 MB is not "0 MB".
    return QStringLiteral("книга после распаковки больше %1 МБ").arg((limit + (1 << 20) - 1) >> 20);
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct InflaterFree {
    void operator()(libdeflate_decompressor* inflater) const {
        libdeflate_free_decompressor(inflater);
    }
};

std::string_view viewOf(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// The parts of a zip archive held in memory, unpacked within one budget shared by every part.
class Archive {
public:
    Archive(const QByteArray& file, qint64 budget, QString* reason)
        : fileSize_(zip_uint64_t(file.size())), limit_(budget), budget_(budget) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source =
            zip_source_buffer_create(file.constData(), zip_uint64_t(file.size()), 0, &error);
        if (source) {
            archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
            if (!archive_) zip_source_free(source);
        }
        // A zip cut short has lost its directory at the end, and looks like no zip at all.
        if (!archive_)
            *reason = zip_error_code_zip(&error) == ZIP_ER_NOZIP && !file.startsWith("PK\x03\x04")
                          ? kNotWorkbook
                          : kXlsxDamaged;
        zip_error_fini(&error);
    }
    bool isOpen() const { return bool(archive_); }
    bool has(const QString& name) const {
        return zip_name_locate(archive_.get(), name.toUtf8().constData(), 0) >= 0;
    }
    // The part's bytes; nothing when it is missing, damaged or over the budget.
    std::optional<QByteArray> read(const QString& name, QString* reason) {
        const zip_int64_t index = zip_name_locate(archive_.get(), name.toUtf8().constData(), 0);
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            index < 0 ? nullptr : zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
        if (!file) {
            *reason = index < 0 ? QStringLiteral("в книге нет части %1").arg(name) : kXlsxDamaged;
            return std::nullopt;
        }
        // The size a part declares is checked first; one that lies is stopped by the budget.
        zip_stat_t stat;
        if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) != 0) stat.valid = 0;
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(budget_)) {
            *reason = tooLarge(limit_);
            return std::nullopt;
        }
        bool damaged = false;
        std::optional<QByteArray> bytes = inflateWhole(index, stat, &damaged);
        if (!bytes && !damaged) bytes = readInChunks(file.get(), stat);
        if (!bytes) {
            *reason = budget_ < 0 ? tooLarge(limit_) : kXlsxDamaged;
            return std::nullopt;
        }
        budget_ -= bytes->size();
        return bytes;
    }

private:
    // A deflated part at once, into a buffer of the size it declares, by libdeflate (a few times
    // faster than the zip library's stream): nothing when the part is stored some other way,
    // encrypted, or declares more than its compressed bytes can hold; nothing and *damaged when
    // it does not unpack to exactly its size and checksum.
    std::optional<QByteArray> inflateWhole(zip_int64_t index, const zip_stat_t& stat,
                                           bool* damaged) {
        constexpr zip_uint64_t kLargestRatio = 1032; // deflate's bound on unpacked per packed
        constexpr auto kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                 ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
        if ((stat.valid & kNeeded) != kNeeded || stat.comp_method != ZIP_CM_DEFLATE ||
            stat.encryption_method != ZIP_EM_NONE || stat.comp_size > fileSize_ ||
            stat.size > stat.comp_size * kLargestRatio + 1024)
            return std::nullopt;
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(archive_.get(), zip_uint64_t(index), ZIP_FL_COMPRESSED));
        QByteArray packed(qsizetype(stat.comp_size), Qt::Uninitialized);
        QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
        if (!inflater_) inflater_.reset(libdeflate_alloc_decompressor());
        *damaged =
            !file || !inflater_ ||
            zip_fread(file.get(), packed.data(), stat.comp_size) != zip_int64_t(stat.comp_size) ||
            libdeflate_deflate_decompress(inflater_.get(), packed.constData(),
                                          size_t(packed.size()), bytes.data(), size_t(bytes.size()),
                                          nullptr) != LIBDEFLATE_SUCCESS ||
            libdeflate_crc32(0, bytes.constData(), size_t(bytes.size())) != stat.crc;
        if (*damaged) return std::nullopt;
        return bytes;
    }

    // The part unpacked by the zip library in bounded chunks: its bytes read straight into the
    // buffer, sized by what the part declares up to a bound (a small file may declare a large
    // part); beyond it they grow as they fill.
    std::optional<QByteArray> readInChunks(zip_file_t* file, const zip_stat_t& stat) {
        QByteArray bytes;
        if (stat.valid & ZIP_STAT_SIZE)
            bytes.reserve(qsizetype(std::min<zip_uint64_t>(stat.size, kLargestReserve)) + kChunk);
        for (;;) {
            const qsizetype at = bytes.size();
            bytes.resize(at + kChunk);
            const zip_int64_t got = zip_fread(file, bytes.data() + at, zip_uint64_t(kChunk));
            if (got < 0) return std::nullopt;
            bytes.resize(at + qsizetype(got));
            if (got == 0) return bytes;
            if (bytes.size() > budget_) {
                budget_ = -1;
                return std::nullopt;
            }
        }
    }

    std::unique_ptr<zip_t, ZipCloser> archive_;
    std::unique_ptr<libdeflate_decompressor, InflaterFree> inflater_;
    const zip_uint64_t fileSize_;
    const qint64 limit_;
    qint64 budget_;
};

// The part name of the first worksheet, by the workbook and its relationships.
QString firstSheetPart(Archive& archive, QString* reason) {
    const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    const std::optional<QByteArray> workbook =
        archive.read(QStringLiteral("xl/workbook.xml"), reason);
    if (!workbook) return {};
    const std::optional<QString> id = FirstSheetRelationship(viewOf(*workbook));
    if (!id) return *reason = kXlsxDamaged, QString();
    const QString relsName = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (id->isEmpty() || !archive.has(relsName)) return fallback;
    const std::optional<QByteArray> rels = archive.read(relsName, reason);
    if (!rels) return {};
    const std::optional<QString> target = RelationshipTarget(viewOf(*rels), *id);
    if (!target) return *reason = kXlsxDamaged, QString();
    if (target->isEmpty()) return fallback;
    return target->startsWith(u'/') ? target->mid(1) : QStringLiteral("xl/") + *target;
}
} // namespace

std::optional<SheetCells> ReadXlsxWorksheet(const QByteArray& file, int maxColumns, QString* reason,
                                            qint64 maxUnpacked) {
    Archive archive(file, maxUnpacked, reason);
    if (!archive.isOpen()) return std::nullopt;
    if (!archive.has(QStringLiteral("xl/workbook.xml"))) {
        *reason = kNotWorkbook;
        return std::nullopt;
    }
    const QString sheetName = firstSheetPart(archive, reason);
    if (sheetName.isEmpty()) return std::nullopt;
    QStringList strings;
    const QString stringsName = QStringLiteral("xl/sharedStrings.xml");
    if (archive.has(stringsName)) {
        const std::optional<QByteArray> part = archive.read(stringsName, reason);
        if (!part) return std::nullopt;
        std::optional<QStringList> read = ReadSharedStrings(viewOf(*part));
        if (!read) return *reason = kXlsxDamaged, std::nullopt;
        strings = std::move(*read);
    }
    const std::optional<QByteArray> sheet = archive.read(sheetName, reason);
    if (!sheet) return std::nullopt;
    return ReadSheetPart(viewOf(*sheet), strings, maxColumns, reason);
}
