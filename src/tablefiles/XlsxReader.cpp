#include "tablefiles/XlsxReader.h"

#include "tablefiles/XlsReader.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>
#include <zip.h>

namespace {
// The limits of a worksheet of the format.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr qint64 kChunk = 64 * 1024;

const QString kDamaged = QStringLiteral("файл повреждён или обрезан");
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

// Office Open XML parts never carry a DTD. One that does could declare entities whose expansion
// no budget of unpacked bytes bounds, so it is refused before any reference is read: a DTD
// comes before the root element.
bool declaresDtd(const QByteArray& part) {
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return true;
        case QXmlStreamReader::StartElement:
            return false;
        default:
            break;
        }
    }
    return false;
}

// The parts of a zip archive held in memory, unpacked in bounded chunks within one budget
// shared by every part.
class Archive {
public:
    Archive(const QByteArray& file, qint64 budget, QString* reason)
        : limit_(budget), budget_(budget) {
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
                          : kDamaged;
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
            *reason = index < 0 ? QStringLiteral("в книге нет части %1").arg(name) : kDamaged;
            return std::nullopt;
        }
        // The size a part declares is checked first; one that lies is stopped by the budget.
        zip_stat_t stat;
        if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(budget_)) {
            *reason = tooLarge(limit_);
            return std::nullopt;
        }
        QByteArray bytes;
        QByteArray chunk(kChunk, Qt::Uninitialized);
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), chunk.data(), zip_uint64_t(kChunk));
            if (got < 0) {
                *reason = kDamaged;
                return std::nullopt;
            }
            if (got == 0) {
                if (!declaresDtd(bytes)) return bytes;
                *reason = kDamaged;
                return std::nullopt;
            }
            if (got > budget_) {
                *reason = tooLarge(limit_);
                return std::nullopt;
            }
            budget_ -= got;
            bytes.append(chunk.constData(), qsizetype(got));
        }
    }

private:
    std::unique_ptr<zip_t, ZipCloser> archive_;
    const qint64 limit_;
    qint64 budget_;
};

// Characters that XML cannot carry are written as _xHHHH_ (a line's CR, control characters),
// and "_x" itself as _x005F_x.
QString unescapeText(QString text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = escaped.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).sliced(last, match.capturedStart() - last);
        out += QChar(char16_t(match.capturedView(1).toUShort(nullptr, 16)));
        last = match.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out;
}

// The text of the current element, reading to its end: every <t> inside it, phonetic runs
// (<rPh>) aside.
QString runsText(QXmlStreamReader& xml) {
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += unescapeText(xml.readElementText(QXmlStreamReader::IncludeChildElements));
            break;
        case QXmlStreamReader::EndElement:
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == u"si" || xml.name() == u"is")
                return text;
            break;
        default:
            break;
        }
    }
    return text;
}

std::optional<QStringList> sharedStrings(const QByteArray& part) {
    QStringList strings;
    QXmlStreamReader xml(part);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            strings.append(runsText(xml));
    if (xml.hasError()) return std::nullopt;
    return strings;
}

// The part name of the first worksheet, by the workbook and its relationships.
QString firstSheetPart(Archive& archive, QString* reason) {
    const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    const auto workbook = archive.read(QStringLiteral("xl/workbook.xml"), reason);
    if (!workbook) return {};
    QString id;
    for (QXmlStreamReader xml(*workbook); !xml.atEnd() && id.isEmpty();) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet") continue;
        for (const QXmlStreamAttribute& a : xml.attributes())
            if (a.name() == u"id" && !a.prefix().isEmpty()) id = a.value().toString();
    }
    const QString relsName = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (id.isEmpty() || !archive.has(relsName)) return fallback;
    const auto rels = archive.read(relsName, reason);
    if (!rels) return {};
    for (QXmlStreamReader xml(*rels); !xml.atEnd();) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("Id")) != id) continue;
        const QString target = attributes.value(QLatin1String("Target")).toString();
        return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
    }
    return fallback;
}

// "B12" for column 1, row 11.
QString cellName(int row, int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// "B12" -> column 1, row 11; false when malformed or beyond the sheet's limits.
bool parseReference(QStringView ref, int* row, int* column) {
    qsizetype i = 0;
    int c = 0;
    for (; i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z' && i < 3; ++i)
        c = c * 26 + (ref[i].unicode() - u'A' + 1);
    if (i == 0 || i == ref.size()) return false;
    int r = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < u'0' || ref[i] > u'9' || r > kMaxRows) return false;
        r = r * 10 + (ref[i].unicode() - u'0');
    }
    if (r < 1 || r > kMaxRows || c > kMaxColumns) return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// A cell's type attribute: shared string, boolean, text (formula result, inline string, date
// as text), error, or number (the default).
enum class CellKind { Number, Shared, Boolean, Text, Error };

CellKind kindOf(QStringView type) {
    if (type == u"s") return CellKind::Shared;
    if (type == u"b") return CellKind::Boolean;
    if (type == u"e") return CellKind::Error;
    if (type == u"str" || type == u"inlineStr" || type == u"d") return CellKind::Text;
    return CellKind::Number;
}

class SheetParser {
public:
    SheetParser(const QStringList& strings, int maxColumns)
        : strings_(strings), maxColumns_(maxColumns) {}

    std::optional<SheetCells> parse(const QByteArray& part, QString* reason) {
        QXmlStreamReader xml(part);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == u"row") {
                const QXmlStreamAttributes attributes = xml.attributes();
                const QStringView r = attributes.value(QLatin1String("r"));
                bool ok = true;
                row_ = r.isEmpty() ? row_ + 1 : r.toInt(&ok) - 1;
                if (!ok || row_ < 0 || row_ >= kMaxRows) return fail(reason, kDamaged);
                column_ = -1;
            } else if (xml.name() == u"c" && !cell(xml, reason)) {
                return std::nullopt;
            }
        }
        if (xml.hasError()) return fail(reason, kDamaged);
        sheet_.columns = std::min(sheet_.usedColumns, maxColumns_);
        OrderSheetCells(sheet_.cells);
        return std::move(sheet_);
    }

private:
    static std::optional<SheetCells> fail(QString* reason, const QString& why) {
        *reason = why;
        return std::nullopt;
    }

    bool cell(QXmlStreamReader& xml, QString* reason) {
        const QXmlStreamAttributes attributes = xml.attributes();
        const CellKind kind = kindOf(attributes.value(QLatin1String("t")));
        const QStringView ref = attributes.value(QLatin1String("r"));
        int row = row_ < 0 ? 0 : row_;
        int column = column_ + 1;
        if (!ref.isEmpty() && !parseReference(ref, &row, &column)) {
            *reason = kDamaged;
            return false;
        }
        if (column >= kMaxColumns) {
            *reason = kDamaged;
            return false;
        }
        row_ = row;
        column_ = column;
        QString raw;
        bool hasValue = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"c") break;
            if (token != QXmlStreamReader::StartElement) continue;
            if (xml.name() == u"v") {
                raw = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                hasValue = true;
            } else if (xml.name() == u"is") {
                raw = runsText(xml);
                hasValue = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError()) {
            *reason = kDamaged;
            return false;
        }
        if (!hasValue || kind == CellKind::Error) return true;
        QVariant value;
        bool ok = true;
        if (kind == CellKind::Shared) {
            const int index = QStringView(raw).trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= strings_.size()) {
                *reason = QStringLiteral("файл повреждён: ячейка %1 ссылается на строку, "
                                         "которой нет")
                              .arg(cellName(row, column));
                return false;
            }
            value = strings_[index];
        } else if (kind == CellKind::Boolean) {
            value = double(QStringView(raw).trimmed() == u"1" ? 1 : 0);
        } else if (kind == CellKind::Text) {
            value = raw;
        } else {
            const QStringView number = QStringView(raw).trimmed();
            if (number.isEmpty()) return true;
            value = number.toDouble(&ok);
            if (!ok) {
                *reason = QStringLiteral("файл повреждён: в ячейке %1 неверное число \"%2\"")
                              .arg(cellName(row, column), raw.left(40));
                return false;
            }
        }
        sheet_.rows = std::max(sheet_.rows, row + 1);
        sheet_.usedColumns = std::max(sheet_.usedColumns, column + 1);
        if (column < maxColumns_) sheet_.cells.push_back({row, column, std::move(value)});
        return true;
    }

    const QStringList& strings_;
    const int maxColumns_;
    int row_ = -1;
    int column_ = -1;
    SheetCells sheet_;
};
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
        const auto part = archive.read(stringsName, reason);
        if (!part) return std::nullopt;
        const auto read = sharedStrings(*part);
        if (!read) {
            *reason = kDamaged;
            return std::nullopt;
        }
        strings = *read;
    }
    const auto sheet = archive.read(sheetName, reason);
    if (!sheet) return std::nullopt;
    return SheetParser(strings, maxColumns).parse(*sheet, reason);
}
