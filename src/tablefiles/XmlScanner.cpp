#include "tablefiles/XmlScanner.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that end a name or may not appear in one, looked up as names are read byte by byte.
constexpr std::array<bool, 256> kEndsName = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : std::string_view(" \t\n\r/>=<\"'"))
        ends[c] = true;
    return ends;
}();

bool endsName(char c) {
    return kEndsName[static_cast<unsigned char>(c)];
}

std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Where c is from `from` on, or the text's end. A plain loop: the texts and values of a sheet
// are a few bytes each, shorter than a library search pays off.
std::size_t findChar(std::string_view text, std::size_t from, char c) {
    while (from < text.size() && text[from] != c)
        ++from;
    return from;
}

// The same names, compared without a library call for a few bytes.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool allBlank(std::string_view text) {
    for (const char c : text)
        if (!isBlank(c)) return false;
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The character an entity reference between '&' and ';' stands for; 0 when it is not one of
// the predefined five or a character reference to a character XML allows.
char32_t entityValue(std::string_view entity) {
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, value] : kPredefined)
        if (entity == name) return char32_t(value);
    if (entity.size() < 2 || entity[0] != '#') return 0;
    const bool hex = entity[1] == 'x';
    const std::string_view digits = entity.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? char32_t(code) : 0;
}
} // namespace

XmlScanner::XmlScanner(std::string_view xml) : xml_(xml) {
    // Parts of more than 4 GB never get this far (the unpacked budget), but offsets must fit.
    if (xml_.size() >= std::numeric_limits<std::uint32_t>::max()) failed_ = true;
    if (xml_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
}

XmlScanner::Token XmlScanner::next() {
    if (failed_) return Token::Malformed;
    if (closeEmpty_) {
        closeEmpty_ = false;
        open_.pop_back();
        return Token::End;
    }
    for (;;) {
        if (at_ >= xml_.size()) return open_.empty() && rootSeen_ ? Token::Done : fail();
        const std::string_view rest = xml_.substr(at_);
        if (rest[0] != '<') {
            const std::size_t lt = findChar(rest, 0, '<');
            text_ = rest.substr(0, lt);
            cdata_ = false;
            at_ += lt;
            if (!open_.empty()) return Token::Text;
            if (!allBlank(text_)) return fail();
            continue;
        }
        const char kind = rest.size() > 1 ? rest[1] : 0;
        if (kind != '?' && kind != '!') return kind == '/' ? endTag() : startTag();
        // Markup that is no element: passed by, or the text of a CDATA section.
        const auto skipTo = [&](std::string_view opening, std::string_view closing) {
            const std::size_t end = rest.find(closing, opening.size());
            if (end == std::string_view::npos) return false;
            text_ = rest.substr(opening.size(), end - opening.size());
            at_ += end + closing.size();
            return true;
        };
        if (rest.starts_with("<?")) {
            if (!skipTo("<?", "?>")) return fail();
        } else if (rest.starts_with("<!--")) {
            if (!skipTo("<!--", "-->")) return fail();
        } else if (rest.starts_with("<![CDATA[")) {
            if (open_.empty() || !skipTo("<![CDATA[", "]]>")) return fail();
            cdata_ = true;
            return Token::Text;
        } else {
            return fail(); // a DTD, or no markup at all
        }
    }
}

XmlScanner::Token XmlScanner::startTag() {
    if (open_.empty() && rootSeen_) return fail(); // a second root
    const std::size_t start = at_ + 1;
    std::size_t end = start;
    while (end < xml_.size() && !endsName(xml_[end]))
        ++end;
    if (end == start) return fail();
    const std::string_view qualified = xml_.substr(start, end - start);
    at_ = end;
    if (!readAttributes()) return fail();
    name_ = localName(qualified);
    rootSeen_ = true;
    open_.push_back({std::uint32_t(start), std::uint32_t(qualified.size())});
    return Token::Start;
}

// The attributes up to the tag's end, leaving at_ past it; false when malformed.
bool XmlScanner::readAttributes() {
    attributes_.clear();
    for (;;) {
        const std::size_t name = at_;
        while (at_ < xml_.size() && isBlank(xml_[at_]))
            ++at_;
        if (at_ >= xml_.size()) return false;
        if (xml_[at_] == '>') return ++at_, true;
        if (xml_.substr(at_, 2) == "/>") return at_ += 2, closeEmpty_ = true;
        if (at_ == name) return false; // attributes are set apart by blanks
        const std::size_t nameStart = at_;
        while (at_ < xml_.size() && !endsName(xml_[at_]))
            ++at_;
        const std::size_t nameEnd = at_;
        while (at_ < xml_.size() && isBlank(xml_[at_]))
            ++at_;
        if (nameEnd == nameStart || at_ >= xml_.size() || xml_[at_] != '=') return false;
        ++at_;
        while (at_ < xml_.size() && isBlank(xml_[at_]))
            ++at_;
        if (at_ >= xml_.size() || (xml_[at_] != '"' && xml_[at_] != '\'')) return false;
        const std::size_t close = findChar(xml_, at_ + 1, xml_[at_]);
        if (close >= xml_.size()) return false;
        const std::string_view value = xml_.substr(at_ + 1, close - at_ - 1);
        if (findChar(value, 0, '<') < value.size()) return false;
        attributes_.push_back({xml_.substr(nameStart, nameEnd - nameStart), value});
        at_ = close + 1;
    }
}

XmlScanner::Token XmlScanner::endTag() {
    const std::size_t start = at_ + 2;
    std::size_t end = start;
    while (end < xml_.size() && !endsName(xml_[end]))
        ++end;
    std::size_t close = end;
    while (close < xml_.size() && isBlank(xml_[close]))
        ++close;
    if (open_.empty() || close >= xml_.size() || xml_[close] != '>') return fail();
    const OpenElement opened = open_.back();
    const std::string_view qualified = xml_.substr(start, end - start);
    if (!sameName(qualified, xml_.substr(opened.offset, opened.length))) return fail();
    open_.pop_back();
    name_ = localName(qualified);
    at_ = close + 1;
    return Token::End;
}

void AppendXmlText(std::string& out, std::string_view raw, bool cdata) {
    out.reserve(out.size() + raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            continue;
        }
        if (c == '&' && !cdata) {
            // No search past what a reference can be ("&#x10FFFF;", a few leading zeros): a
            // long text of stray '&' stays linear.
            const std::string_view entity = raw.substr(i + 1, 16);
            const std::size_t semicolon = entity.find(';');
            const char32_t value =
                semicolon == std::string_view::npos ? 0 : entityValue(entity.substr(0, semicolon));
            if (value != 0) {
                appendUtf8(out, value);
                i += semicolon + 1;
                continue;
            }
        }
        out += c;
    }
}
