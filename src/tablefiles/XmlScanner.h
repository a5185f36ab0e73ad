#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A pull scanner over an XML document held in memory: element starts and ends with their
// attributes, and text, in document order, without building a tree. It knows what a workbook's
// parts use: comments and processing instructions are passed by, CDATA is text, and a DTD makes
// the document malformed (it could declare entities that no budget of bytes bounds). Start and
// end tags must pair up and one root element hold everything. It never recurses and never reads
// past the bytes given.
class XmlScanner {
public:
    enum class Token { Start, End, Text, Done, Malformed };
    struct Attribute {
        std::string_view name;  // as written, with its prefix
        std::string_view value; // as written: see XmlText
    };

    explicit XmlScanner(std::string_view xml);

    Token next();

    // The element started or ended, without its namespace prefix.
    std::string_view name() const { return name_; }
    // Whether name() is this one; without a library call, as it runs at every element.
    bool isNamed(std::string_view name) const {
        if (name.size() != name_.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (name[i] != name_[i]) return false;
        return true;
    }
    // The open elements, the one just started counted and the one just ended not.
    int depth() const { return int(open_.size()); }
    // The started element's attributes.
    const std::vector<Attribute>& attributes() const { return attributes_; }
    // The value as written of the attribute named exactly so; empty when there is none.
    std::string_view attribute(std::string_view name) const {
        for (const Attribute& a : attributes_)
            if (a.name.size() == name.size() &&
                std::equal(name.begin(), name.end(), a.name.begin()))
                return a.value;
        return {};
    }
    // The text as written (or a CDATA section's contents).
    std::string_view text() const { return text_; }
    bool isCdata() const { return cdata_; }

private:
    struct OpenElement {
        std::uint32_t offset; // of the qualified name in the document
        std::uint32_t length;
    };
    Token fail() { return failed_ = true, Token::Malformed; }
    Token startTag();
    Token endTag();
    bool readAttributes();

    std::string_view xml_;
    std::size_t at_ = 0;
    std::string_view name_;
    std::string_view text_;
    bool cdata_ = false;
    bool closeEmpty_ = false; // <x/> gives its end token next
    bool rootSeen_ = false;
    bool failed_ = false;
    std::vector<Attribute> attributes_;
    std::vector<OpenElement> open_;
};

// Text or an attribute value as it reads: the five predefined entities and character references
// expanded and line ends made \n (a CDATA section's line ends only). An entity of any other name
// is left as written.
void AppendXmlText(std::string& out, std::string_view raw, bool cdata);
// Whether the text reads as written. Inline, as every value and attribute a sheet holds is asked.
inline bool IsPlainXmlText(std::string_view raw, bool cdata) {
    for (const char c : raw)
        if (c == '\r' || (c == '&' && !cdata)) return false;
    return true;
}
// The text as it reads: `raw` itself when it is plain, otherwise `scratch` holding it.
inline std::string_view XmlText(std::string_view raw, bool cdata, std::string& scratch) {
    if (IsPlainXmlText(raw, cdata)) return raw;
    scratch.clear();
    AppendXmlText(scratch, raw, cdata);
    return scratch;
}
