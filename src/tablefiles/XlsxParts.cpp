/*
 * Reads the XML parts of an Office Open XML workbook. The steps form a chain: the workbook part
 * gives the first sheet's relationship id, the relationships part turns it into a target, and the
 * shared strings are read before the sheet, whose cells refer to them by index. Each part is
 * walked once from front to back, and an element's end is told by comparing the scanner's depth
 * with the depth at its start. Row, cell and value readers share one scanner, so each has to
 * consume its element's end tag before it returns successfully.
 */
#include "tablefiles/XlsxParts.h"

#include "tablefiles/XlsReader.h"
#include "tablefiles/XmlScanner.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {
// The limits of a worksheet of the format.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

using Token = XmlScanner::Token;

// "r:id" gives "id"; a name without a prefix comes back whole.
std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Characters that XML cannot carry are written as _xHHHH_ (a line's CR, control characters),
// and "_x" itself as _x005F_x.
void appendUnescaped(QString& out, std::string_view text) {
    // An escape takes 7 characters, from the underscore at i to the one at i + 6, so both the
    // length and the four hex digits are checked before anything is decoded.
    const auto escapeAt = [&](std::size_t i) {
        return i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
               std::all_of(text.begin() + qsizetype(i) + 2, text.begin() + qsizetype(i) + 6,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    std::size_t from = 0;
    // In "a_x000D_b" the escape is found at 1: "a" is copied, code 0x0D is added, i moves to the
    // closing underscore at 7 and `from` to 8, leaving "b" for the end. Since the closing
    // underscore is not looked at again, "_x005F_x000D_" gives the text "_x000D_" and not a CR.
    for (std::size_t i = text.find('_'); i != std::string_view::npos; i = text.find('_', i + 1)) {
        // `from` stays put, so an ordinary underscore is copied along with the text around it.
        if (!escapeAt(i)) continue;
        out += fromUtf8(text.substr(from, i - from));
        unsigned code = 0;
        std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16);
        out += QChar(char16_t(code));
        i += 6;
        from = i + 1;
    }
    out += fromUtf8(text.substr(from));
}

// Reads the element just started to its end: its own text, and the text of every <t> inside it
// (a shared string, an inline string) with phonetic runs (<rPh>) left aside.
class ElementReader {
public:
    explicit ElementReader(XmlScanner& xml) : xml_(xml) {}

    // The element's own text as it reads, other elements' inside it aside.
    bool text(std::string_view* text) {
        // The scanner already counts the started element in its depth and has left it when its End
        // token comes, so the first End below this value is the element's own.
        const int depth = xml_.depth();
        bool joined = false;
        *text = {};
        for (;;) {
            switch (xml_.next()) {
            case Token::Text:
                if (xml_.depth() != depth) break;
                if (!joined && text->empty() && IsPlainXmlText(xml_.text(), xml_.isCdata())) {
                    *text = xml_.text(); // the usual case: a view of the part
                    break;
                }
                // A second piece, or one that needs decoding, moves the text into joined_,
                // starting with the view taken so far. The caller's view then points into joined_
                // and holds only until the next call.
                if (!joined) joined_.assign(*text);
                joined = true;
                AppendXmlText(joined_, xml_.text(), xml_.isCdata());
                break;
            case Token::Start:
                break;
            case Token::End:
                if (xml_.depth() >= depth) break;
                if (joined) *text = joined_;
                return true;
            // The part ended or broke off inside the element.
            default:
                return false;
            }
        }
    }

    // Appends to *text without clearing it, so callers pass an empty string.
    // <si><t>A</t><rPh><t>b</t></rPh><r><t>C</t></r></si> gives "AC".
    bool runs(QString* text) {
        const int depth = xml_.depth();
        int run = 0; // the depth of the <t> or <rPh> being read, 0 outside
        bool phonetic = false;
        for (;;) {
            switch (xml_.next()) {
            case Token::Start:
                // The test for run == 0 keeps a <t> inside <rPh> from starting a run of its own,
                // so the phonetic mark holds until the <rPh> ends.
                if (run == 0 && (xml_.isNamed("t") || xml_.isNamed("rPh"))) {
                    run = xml_.depth();
                    phonetic = xml_.isNamed("rPh");
                }
                break;
            case Token::Text:
                // Text counts only directly inside the <t>, which leaves out the blanks and line
                // breaks between elements.
                if (xml_.depth() == run && !phonetic)
                    appendUnescaped(*text, XmlText(xml_.text(), xml_.isCdata(), scratch_));
                break;
            case Token::End:
                if (xml_.depth() < run) run = 0;
                if (xml_.depth() < depth) return true;
                break;
            default:
                return false;
            }
        }
    }

private:
    XmlScanner& xml_;
    std::string joined_;
    std::string scratch_;
};

// "B12" for column 1, row 11.
QString cellName(int row, int column) {
    QString letters;
    // Letters are digits from 1 to 26 with no zero, hence the c - 1. Column 27: c = 28 gives 'B',
    // then c = 27 / 26 = 1 gives 'A', so the name is "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// "B12" -> column 1, row 11; false when malformed or beyond the sheet's limits.
bool parseReference(std::string_view ref, int* row, int* column) {
    std::size_t i = 0;
    int c = 0;
    // Stopping at three letters keeps c small; a fourth one fails below as a character that is not
    // a digit. "AB12" gives c = 1 * 26 + 2 = 28, that is column 27.
    for (; i < ref.size() && i < 3 && ref[i] >= 'A' && ref[i] <= 'Z'; ++i)
        c = c * 26 + (ref[i] - 'A' + 1);
    if (i == 0 || i == ref.size()) return false;
    int r = 0;
    for (; i < ref.size(); ++i) {
        // Testing r before the multiplication keeps it from overflowing, however many digits
        // follow.
        if (ref[i] < '0' || ref[i] > '9' || r > kMaxRows) return false;
        r = r * 10 + (ref[i] - '0');
    }
    if (r < 1 || r > kMaxRows || c > kMaxColumns) return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// The text with the blanks around it left out.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text as a number of the type, or nothing.
template <class Number> std::optional<Number> numberIn(std::string_view text) {
    Number number{};
    // from_chars ignores the locale and skips no leading blanks, so callers trim first. It stops
    // at the first character that does not fit, and comparing `end` makes "12a" nothing instead of
    // 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return number;
}

// A cell's type attribute: shared string, boolean, text (formula result, inline string, date
// as text), error, or number (the default).
enum class CellKind { Number, Shared, Boolean, Text, Error };

// Any type not listed, an empty one included, is read as a number.
CellKind kindOf(std::string_view type) {
    if (type == "s") return CellKind::Shared;
    if (type == "b") return CellKind::Boolean;
    if (type == "e") return CellKind::Error;
    if (type == "str" || type == "inlineStr" || type == "d") return CellKind::Text;
    return CellKind::Number;
}

// row_ and column_ remember the position last read, so that rows and cells without a reference can
// go on from it. An object reads its part once, since read() moves the result out.
class SheetReader {
public:
    SheetReader(std::string_view part, const QStringList& strings, int maxColumns)
        : xml_(part), element_(xml_), strings_(strings), maxColumns_(maxColumns) {}

    std::optional<SheetCells> read(QString* reason) {
        for (;;) {
            const Token token = xml_.next();
            if (token == Token::Done) break;
            if (token == Token::Malformed) return damaged(reason);
            // row() consumes the whole element. Reading goes on to Done, so damage after the last
            // row still rejects the sheet.
            if (token == Token::Start && xml_.isNamed("row") && !row(reason)) return std::nullopt;
        }
        sheet_.columns = std::min(sheet_.usedColumns, maxColumns_);
        // References may put cells out of order or name one twice, and SheetCells::at needs them
        // sorted and single.
        OrderSheetCells(sheet_.cells);
        return std::move(sheet_);
    }

private:
    std::nullopt_t damaged(QString* reason) {
        *reason = kXlsxDamaged;
        return std::nullopt;
    }

    bool row(QString* reason) {
        const std::string_view number =
            trimmed(XmlText(xml_.attribute("r"), false, attributeText_));
        // A row without a number follows the previous one; as row_ starts at -1, the first such
        // row is row 0.
        if (number.empty()) {
            ++row_;
        } else {
            const std::optional<int> r = numberIn<int>(number);
            // r="5" gives row 4. An unreadable number gives -1, as r="0" does, and the range check
            // refuses both.
            row_ = r ? *r - 1 : -1;
        }
        if (row_ < 0 || row_ >= kMaxRows) return damaged(reason), false;
        column_ = -1;
        const int depth = xml_.depth();
        for (;;) {
            switch (xml_.next()) {
            case Token::Start:
                // Only a direct child is a cell of this row; deeper elements are passed over.
                if (xml_.depth() == depth + 1 && xml_.isNamed("c") && !cell(reason)) return false;
                break;
            case Token::Text:
                break;
            case Token::End:
                if (xml_.depth() < depth) return true;
                break;
            default:
                return damaged(reason), false;
            }
        }
    }

    bool cell(QString* reason) {
        // Both attributes may be decoded into attributeText_, so the type is turned into a
        // CellKind before the reference overwrites the buffer.
        const CellKind kind = kindOf(XmlText(xml_.attribute("t"), false, attributeText_));
        const std::string_view ref = XmlText(xml_.attribute("r"), false, attributeText_);
        int row = row_ < 0 ? 0 : row_;
        int column = column_ + 1;
        // parseReference checks the limits of a written reference; the column test is for cells
        // that merely follow the one before.
        if ((!ref.empty() && !parseReference(ref, &row, &column)) || column >= kMaxColumns)
            return damaged(reason), false;
        // A reference overrides the position counted so far, and later cells go on from it: after
        // "C5" (row 4, column 2) a cell without one is D5. This is done before the value is read,
        // so blank cells take up a column too.
        row_ = row;
        column_ = column;
        // The value is the cell's last <v> or <is>.
        enum class Holder { None, Value, Inline } holder = Holder::None;
        std::string_view raw;
        QString inlineText;
        const int depth = xml_.depth();
        for (bool open = true; open;) {
            switch (xml_.next()) {
            case Token::Start:
                // Elements other than <v> and <is>, a formula for instance, are skipped together
                // with what they contain.
                if (xml_.depth() != depth + 1) break;
                if (xml_.isNamed("v")) {
                    holder = Holder::Value;
                    // `raw` may point into element_'s buffer. It stays good until the value is
                    // used, because only another <v> rewrites the buffer, and that sets `raw`
                    // anew.
                    if (!element_.text(&raw)) return damaged(reason), false;
                } else if (xml_.isNamed("is")) {
                    holder = Holder::Inline;
                    inlineText.clear();
                    if (!element_.runs(&inlineText)) return damaged(reason), false;
                }
                break;
            case Token::Text:
                break;
            case Token::End:
                open = xml_.depth() >= depth;
                break;
            default:
                return damaged(reason), false;
            }
        }
        // Cells without a value and error cells are left out and do not extend the used block.
        if (holder == Holder::None || kind == CellKind::Error) return true;
        // Each value made once, straight from what the cell holds: a sheet has tens of thousands.
        const auto keep = [&](const auto& value) {
            sheet_.rows = std::max(sheet_.rows, row + 1);
            sheet_.usedColumns = std::max(sheet_.usedColumns, column + 1);
            // A column past the limit is not stored but was already counted in usedColumns, so the
            // caller can see that the sheet is wider.
            if (column < maxColumns_)
                sheet_.cells.push_back(SheetCell{row, column, QVariant(value)});
            return true;
        };
        // Comes before the tests of the type: an <is> holds text whatever the type attribute says.
        if (holder == Holder::Inline) return keep(inlineText);
        if (kind == CellKind::Shared) {
            // The index is a position in the list ReadSharedStrings made; a missing, negative or
            // too large one rejects the sheet.
            const std::optional<int> index = numberIn<int>(trimmed(raw));
            if (!index || *index < 0 || *index >= strings_.size()) {
                *reason = QStringLiteral("файл повреждён: ячейка %1 ссылается на строку, "
                                         "которой нет")
                              .arg(cellName(row, column));
                return false;
            }
            return keep(strings_[*index]);
        }
        // A double, as ReadFirstWorksheet gives for booleans, so both formats load alike.
        if (kind == CellKind::Boolean) return keep(double(trimmed(raw) == "1" ? 1 : 0));
        // Not trimmed: blanks around a text belong to it, unlike those around a number or an
        // index.
        if (kind == CellKind::Text) return keep(fromUtf8(raw));
        const std::string_view number = trimmed(raw);
        // An empty value in a numeric cell means a blank cell, not damage.
        if (number.empty()) return true;
        const std::optional<double> parsed = numberIn<double>(number);
        if (!parsed) {
            *reason = QStringLiteral("файл повреждён: в ячейке %1 неверное число \"%2\"")
                          .arg(cellName(row, column), fromUtf8(raw).left(40));
            return false;
        }
        return keep(*parsed);
    }

    XmlScanner xml_;
    ElementReader element_;
    // Held by reference, so the list has to outlive the reader.
    const QStringList& strings_;
    const int maxColumns_;
    std::string attributeText_;
    int row_ = -1;
    int column_ = -1;
    SheetCells sheet_;
};

// Calls `visit` at the start of every element named `name`; false when the part is malformed or
// `visit` finds it so. The whole part is read: malformed anywhere, it is damaged.
template <class Visit> bool forEachElement(XmlScanner& xml, std::string_view name, Visit visit) {
    for (;;) {
        const Token token = xml.next();
        if (token == Token::Done) return true;
        if (token == Token::Malformed) return false;
        // `visit` is called with the scanner on the start tag. It may read on to the element's
        // end, as ReadSharedStrings does, or leave the scanner where it is.
        if (token == Token::Start && xml.isNamed(name) && !visit()) return false;
    }
}
} // namespace

std::optional<QString> FirstSheetRelationship(std::string_view workbook) {
    XmlScanner xml(workbook);
    std::string scratch;
    QString id;
    const bool wellFormed = forEachElement(xml, "sheet", [&] {
        // Takes the first id found in document order. Any prefix will do, because a file may bind
        // the relationships namespace to a name of its own, but an attribute without one is not
        // the relationship id. An empty result means that no sheet has an id, while nothing means
        // a malformed part.
        for (const XmlScanner::Attribute& a : xml.attributes())
            if (id.isEmpty() && localName(a.name) == "id" &&
                a.name.find(':') != std::string_view::npos)
                id = fromUtf8(XmlText(a.value, false, scratch));
        return true;
    });
    if (!wellFormed) return std::nullopt;
    return id;
}

std::optional<QString> RelationshipTarget(std::string_view relationships, const QString& id) {
    XmlScanner xml(relationships);
    std::string scratch;
    // Compared as UTF-8, so the Ids of the part need no conversion to QString.
    const QByteArray wanted = id.toUtf8();
    QString target;
    const bool wellFormed = forEachElement(xml, "Relationship", [&] {
        // The Id is compared before the Target is decoded into the same scratch buffer. An id that
        // is not found leaves the target empty, which is distinct from the nothing of a malformed
        // part.
        if (target.isEmpty() && XmlText(xml.attribute("Id"), false, scratch) ==
                                    std::string_view(wanted.constData(), size_t(wanted.size())))
            target = fromUtf8(XmlText(xml.attribute("Target"), false, scratch));
        return true;
    });
    if (!wellFormed) return std::nullopt;
    return target;
}

std::optional<QStringList> ReadSharedStrings(std::string_view part) {
    XmlScanner xml(part);
    ElementReader element(xml);
    QStringList strings;
    if (!forEachElement(xml, "si", [&] {
            // Added before its text is read, so an empty <si> takes up an index as well and the
            // ones after it keep their numbers.
            strings.append(QString());
            return element.runs(&strings.back());
        }))
        return std::nullopt;
    return strings;
}

std::optional<SheetCells> ReadSheetPart(std::string_view part, const QStringList& strings,
                                        int maxColumns, QString* reason) {
    return SheetReader(part, strings, maxColumns).read(reason);
}
