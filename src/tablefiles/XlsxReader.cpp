#include "tablefiles/XlsxReader.h"

#include "tablefiles/XlsReader.h"

#include <QStringList>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <zip.h>

namespace {
// The limits of a worksheet of the format.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr qint64 kChunk = 64 * 1024;
constexpr zip_uint64_t kLargestReserve = 16 << 20;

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

// A part parsed in place. Only the five predefined entities and character references are
// expanded; a DTD, which Office Open XML parts never carry and which could declare entities
// no budget of unpacked bytes bounds, makes the part damaged.
struct XmlPart {
    QByteArray bytes; // the parsed nodes point into it
    pugi::xml_document document;
};

constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_doctype | pugi::parse_ws_pcdata_single;

bool parsePart(XmlPart& part) {
    const pugi::xml_parse_result parsed = part.document.load_buffer_inplace(
        part.bytes.data(), size_t(part.bytes.size()), kParseOptions, pugi::encoding_utf8);
    if (!parsed) return false;
    for (pugi::xml_node node = part.document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype) return false;
    return true;
}

// An element's or attribute's name without its namespace prefix.
const char* localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool named(const pugi::xml_node& node, const char* name) {
    const char* own = node.name(); // empty for nodes other than elements
    return std::strcmp(own, name) == 0 ||
           (node.type() == pugi::node_element && std::strcmp(localName(own), name) == 0);
}

pugi::xml_attribute attribute(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), name) == 0) return a;
    return {};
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
    // The part parsed; nothing when it is missing, damaged, not well-formed or over the budget.
    std::unique_ptr<XmlPart> parse(const QString& name, QString* reason) {
        std::optional<QByteArray> bytes = read(name, reason);
        if (!bytes) return nullptr;
        auto part = std::make_unique<XmlPart>();
        part->bytes = std::move(*bytes);
        if (parsePart(*part)) return part;
        *reason = kDamaged;
        return nullptr;
    }

private:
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
        // Straight into the part's bytes, sized by what the part declares up to a bound (a
        // small file may declare a large part); beyond it they grow as they fill.
        QByteArray bytes;
        if (stat.valid & ZIP_STAT_SIZE)
            bytes.reserve(qsizetype(std::min<zip_uint64_t>(stat.size, kLargestReserve)) + kChunk);
        for (;;) {
            const qsizetype at = bytes.size();
            bytes.resize(at + kChunk);
            const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, zip_uint64_t(kChunk));
            if (got < 0) {
                *reason = kDamaged;
                return std::nullopt;
            }
            bytes.resize(at + qsizetype(got));
            if (got == 0) return bytes;
            if (got > budget_) {
                *reason = tooLarge(limit_);
                return std::nullopt;
            }
            budget_ -= got;
        }
    }

    std::unique_ptr<zip_t, ZipCloser> archive_;
    const qint64 limit_;
    qint64 budget_;
};

// Characters that XML cannot carry are written as _xHHHH_ (a line's CR, control characters),
// and "_x" itself as _x005F_x.
QString unescapeText(const char* text) {
    const QString plain = QString::fromUtf8(text);
    if (!std::strstr(text, "_x")) return plain;
    const auto hex = [](QChar c) { return std::isxdigit(c.unicode() < 128 ? c.unicode() : 0); };
    QString out;
    out.reserve(plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i + 6 < plain.size() && plain[i] == u'_' && plain[i + 1] == u'x' && hex(plain[i + 2]) &&
            hex(plain[i + 3]) && hex(plain[i + 4]) && hex(plain[i + 5]) && plain[i + 6] == u'_') {
            out += QChar(char16_t(QStringView(plain).sliced(i + 2, 4).toUShort(nullptr, 16)));
            i += 6;
        } else {
            out += plain[i];
        }
    }
    return out;
}

enum class Walk { Descend, Skip, Stop };

// Every node below `root` in document order; `visit` says whether to go below a node, pass it
// by or stop. Without recursion: a hostile part may nest elements a million deep.
template <class Visit> void walk(const pugi::xml_node& root, Visit visit) {
    for (pugi::xml_node node = root.first_child(); node;) {
        const Walk next = visit(node);
        if (next == Walk::Stop) return;
        if (next == Walk::Descend && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling())
            node = node.parent();
        if (node == root) return;
        node = node.next_sibling();
    }
}

// The elements named `name` anywhere below `root`, not looking inside them; `visit` returns
// false to stop.
template <class Visit>
void forEachElement(const pugi::xml_node& root, const char* name, Visit visit) {
    walk(root, [&](const pugi::xml_node& node) {
        if (!named(node, name)) return Walk::Descend;
        return visit(node) ? Walk::Skip : Walk::Stop;
    });
}

// The text of every <t> inside an element (a shared string, an inline string), phonetic runs
// (<rPh>) aside.
QString runsText(const pugi::xml_node& element) {
    QString text;
    walk(element, [&](const pugi::xml_node& node) {
        if (named(node, "rPh")) return Walk::Skip;
        if (!named(node, "t")) return Walk::Descend;
        text += unescapeText(node.child_value());
        return Walk::Skip;
    });
    return text;
}

QStringList sharedStrings(const XmlPart& part) {
    QStringList strings;
    forEachElement(part.document, "si", [&](const pugi::xml_node& si) {
        strings.append(runsText(si));
        return true;
    });
    return strings;
}

// The part name of the first worksheet, by the workbook and its relationships.
QString firstSheetPart(Archive& archive, QString* reason) {
    const QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    const auto workbook = archive.parse(QStringLiteral("xl/workbook.xml"), reason);
    if (!workbook) return {};
    QString id;
    forEachElement(workbook->document, "sheet", [&](const pugi::xml_node& sheet) {
        for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute())
            if (std::strcmp(localName(a.name()), "id") == 0 && std::strchr(a.name(), ':'))
                id = QString::fromUtf8(a.value());
        return id.isEmpty(); // the first sheet that names its relationship
    });
    const QString relsName = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (id.isEmpty() || !archive.has(relsName)) return fallback;
    const auto rels = archive.parse(relsName, reason);
    if (!rels) return {};
    QString target;
    const QByteArray wanted = id.toUtf8();
    forEachElement(rels->document, "Relationship", [&](const pugi::xml_node& relationship) {
        if (wanted != attribute(relationship, "Id").value()) return true;
        target = QString::fromUtf8(attribute(relationship, "Target").value());
        return false;
    });
    if (target.isEmpty()) return fallback;
    return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
}

// "B12" for column 1, row 11.
QString cellName(int row, int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// "B12" -> column 1, row 11; false when malformed or beyond the sheet's limits.
bool parseReference(const char* ref, int* row, int* column) {
    int i = 0;
    int c = 0;
    for (; ref[i] >= 'A' && ref[i] <= 'Z' && i < 3; ++i)
        c = c * 26 + (ref[i] - 'A' + 1);
    if (i == 0 || ref[i] == 0) return false;
    int r = 0;
    for (; ref[i] != 0; ++i) {
        if (ref[i] < '0' || ref[i] > '9' || r > kMaxRows) return false;
        r = r * 10 + (ref[i] - '0');
    }
    if (r < 1 || r > kMaxRows || c > kMaxColumns) return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// The text with the blanks around it left out.
std::string_view trimmed(const char* text) {
    std::string_view view(text);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!view.empty() && blank(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && blank(view.back()))
        view.remove_suffix(1);
    return view;
}

// A cell's type attribute: shared string, boolean, text (formula result, inline string, date
// as text), error, or number (the default).
enum class CellKind { Number, Shared, Boolean, Text, Error };

CellKind kindOf(std::string_view type) {
    if (type == "s") return CellKind::Shared;
    if (type == "b") return CellKind::Boolean;
    if (type == "e") return CellKind::Error;
    if (type == "str" || type == "inlineStr" || type == "d") return CellKind::Text;
    return CellKind::Number;
}

class SheetParser {
public:
    SheetParser(const QStringList& strings, int maxColumns)
        : strings_(strings), maxColumns_(maxColumns) {}

    std::optional<SheetCells> parse(const XmlPart& part, QString* reason) {
        bool ok = true;
        forEachElement(part.document, "row", [&](const pugi::xml_node& row) {
            const pugi::xml_attribute r = attribute(row, "r");
            if (r && *r.value()) {
                const std::string_view number = trimmed(r.value());
                const auto [end, error] =
                    std::from_chars(number.data(), number.data() + number.size(), row_);
                ok = error == std::errc() && end == number.data() + number.size();
                --row_;
            } else {
                ++row_;
            }
            if (!ok || row_ < 0 || row_ >= kMaxRows) {
                *reason = kDamaged;
                return ok = false;
            }
            column_ = -1;
            for (pugi::xml_node c = row.first_child(); c && ok; c = c.next_sibling())
                if (named(c, "c")) ok = cell(c, reason);
            return ok;
        });
        if (!ok) return std::nullopt;
        sheet_.columns = std::min(sheet_.usedColumns, maxColumns_);
        OrderSheetCells(sheet_.cells);
        return std::move(sheet_);
    }

private:
    bool cell(const pugi::xml_node& c, QString* reason) {
        const CellKind kind = kindOf(attribute(c, "t").value());
        const char* ref = attribute(c, "r").value();
        int row = row_ < 0 ? 0 : row_;
        int column = column_ + 1;
        if ((*ref && !parseReference(ref, &row, &column)) || column >= kMaxColumns) {
            *reason = kDamaged;
            return false;
        }
        row_ = row;
        column_ = column;
        pugi::xml_node holder;
        for (pugi::xml_node child = c.first_child(); child; child = child.next_sibling())
            if (named(child, "v") || named(child, "is")) holder = child;
        if (!holder || kind == CellKind::Error) return true;
        QVariant value;
        if (named(holder, "is")) {
            value = runsText(holder);
        } else if (kind == CellKind::Shared) {
            const std::string_view raw = trimmed(holder.child_value());
            int index = -1;
            const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
            if (error != std::errc() || end != raw.data() + raw.size() || index < 0 ||
                index >= strings_.size()) {
                *reason = QStringLiteral("файл повреждён: ячейка %1 ссылается на строку, "
                                         "которой нет")
                              .arg(cellName(row, column));
                return false;
            }
            value = strings_[index];
        } else if (kind == CellKind::Boolean) {
            value = double(trimmed(holder.child_value()) == "1" ? 1 : 0);
        } else if (kind == CellKind::Text) {
            value = QString::fromUtf8(holder.child_value());
        } else {
            const std::string_view raw = trimmed(holder.child_value());
            if (raw.empty()) return true;
            double number = 0;
            const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
            if (error != std::errc() || end != raw.data() + raw.size()) {
                *reason = QStringLiteral("файл повреждён: в ячейке %1 неверное число \"%2\"")
                              .arg(cellName(row, column),
                                   QString::fromUtf8(holder.child_value()).left(40));
                return false;
            }
            value = number;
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
        const auto part = archive.parse(stringsName, reason);
        if (!part) return std::nullopt;
        strings = sharedStrings(*part);
    }
    const auto sheet = archive.parse(sheetName, reason);
    if (!sheet) return std::nullopt;
    return SheetParser(strings, maxColumns).parse(*sheet, reason);
}
