// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/htmltext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/text.h"

// Written here rather than on libxml2's HTML parser: that parser brings libxml2, ICU and lzma into
// both programs, which costs every start of kestrune-cli about 6 ms (a tenth of a 10,000-file
// batch), for what is a tag-and-entity scan.

namespace kestrune::mailtext {
namespace {

// HTML 4's Latin-1 entities, U+00A0 to U+00FF in order.
constexpr const char* kLatin1Entities[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedEntity {
    const char* name;
    char32_t code;
};

// The others that mail and form scripts write.
constexpr NamedEntity kOtherEntities[] = {
    {"amp", '&'},        {"lt", '<'},         {"gt", '>'},         {"quot", '"'},       {"apos", '\''},
    {"OElig", 0x152},    {"oelig", 0x153},    {"Scaron", 0x160},   {"scaron", 0x161},   {"Yuml", 0x178},
    {"fnof", 0x192},     {"circ", 0x2C6},     {"tilde", 0x2DC},    {"ensp", 0x2002},    {"emsp", 0x2003},
    {"thinsp", 0x2009},  {"zwnj", 0x200C},    {"zwj", 0x200D},     {"lrm", 0x200E},     {"rlm", 0x200F},
    {"ndash", 0x2013},   {"mdash", 0x2014},   {"lsquo", 0x2018},   {"rsquo", 0x2019},   {"sbquo", 0x201A},
    {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},   {"dagger", 0x2020},  {"Dagger", 0x2021},
    {"bull", 0x2022},    {"hellip", 0x2026},  {"permil", 0x2030},  {"prime", 0x2032},   {"Prime", 0x2033},
    {"lsaquo", 0x2039},  {"rsaquo", 0x203A},  {"oline", 0x203E},   {"euro", 0x20AC},    {"trade", 0x2122},
    {"larr", 0x2190},    {"uarr", 0x2191},    {"rarr", 0x2192},    {"darr", 0x2193},    {"harr", 0x2194},
    {"minus", 0x2212},   {"le", 0x2264},      {"ge", 0x2265},      {"ne", 0x2260},      {"infin", 0x221E},
};

// The character an entity stands for, and its length up to and including the ";" (which may be
// missing); nothing when text does not begin with a known entity.
bool DecodeEntity(std::string_view text, char32_t& code, std::size_t& length)
{
    // text begins with "&".
    std::size_t i = 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digitsStart = i;
        std::uint32_t value = 0;
        for (; i < text.size() && i - digitsStart < 8; ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        }
        if (i == digitsStart)
            return false;
        code = value;
    } else {
        while (i < text.size() && i < 10 && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') ||
                                             (text[i] >= '0' && text[i] <= '9')))
            ++i;
        const std::string_view name = text.substr(1, i - 1);
        bool found = false;
        for (std::size_t k = 0; k < 96 && !found; ++k)
            if (name == kLatin1Entities[k]) {
                code = static_cast<char32_t>(0xA0 + k);
                found = true;
            }
        for (const NamedEntity& e : kOtherEntities)
            if (!found && name == e.name) {
                code = e.code;
                found = true;
            }
        if (!found)
            return false;
    }
    if (i < text.size() && text[i] == ';')
        ++i;
    length = i;
    return true;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsBlock(std::string_view name)
{
    return IsOneOf(name, {"p", "div", "tr", "li", "table", "ul", "ol", "dl", "dt", "dd", "blockquote", "pre",
                          "hr", "h1", "h2", "h3", "h4", "h5", "h6", "form", "fieldset", "address", "center",
                          "section", "article", "header", "footer", "main", "nav", "aside", "body", "html",
                          "caption", "thead", "tbody", "tfoot"});
}

class TextWriter {
public:
    explicit TextWriter(std::size_t size) { out_.reserve(size); }

    // One character of text (a byte of UTF-8); white space collapses outside <pre>.
    void put(char c, bool preformatted)
    {
        if (preformatted) {
            if (c == '\n')
                lineBreak();
            else if (c != '\r')
                emit(c);
            return;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            pendingSpace_ = !atLineStart_;
            return;
        }
        if (pendingSpace_)
            emit(' ');
        pendingSpace_ = false;
        emit(c);
    }
    void putCode(char32_t code, bool preformatted)
    {
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            code = 0xFFFD;  // no character
        if (code == 0xA0) {  // a no-break space reads as a space, never collapsed away
            pendingSpace_ = false;
            emit(' ');
        } else if (code < 0x80) {
            put(static_cast<char>(code), preformatted);
        } else {
            if (pendingSpace_)
                emit(' ');
            pendingSpace_ = false;
            AppendCodePoint(out_, code);
            atLineStart_ = false;
        }
    }
    void lineBreak()
    {
        out_ += "\r\n";
        atLineStart_ = true;
        pendingSpace_ = false;
    }
    void blockEdge()
    {
        if (!atLineStart_)
            lineBreak();
    }
    void cellGap() { pendingSpace_ = !atLineStart_; }
    std::string finish()
    {
        blockEdge();
        return std::move(out_);
    }

private:
    void emit(char c)
    {
        out_ += c;
        atLineStart_ = false;
    }

    std::string out_;
    bool atLineStart_ = true;
    bool pendingSpace_ = false;
};

// Where the tag that begins at "<" ends (just past its ">"), quoted attribute values skipped.
std::size_t TagEnd(std::string_view html, std::size_t at)
{
    char quote = 0;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// Finds "</name" from at, in any letter case.
std::size_t FindClosingTag(std::string_view html, std::size_t at, std::string_view name)
{
    for (std::size_t i = html.find("</", at); i != std::string_view::npos; i = html.find("</", i + 2))
        if (AsciiLowerCase(html.substr(i + 2, name.size())) == name)
            return i;
    return html.size();
}

}  // namespace

std::string HtmlToText(std::string_view html)
{
    TextWriter out(html.size() / 2);
    int preDepth = 0;
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            char32_t code = 0;
            std::size_t length = 0;
            if (DecodeEntity(html.substr(i), code, length)) {
                out.putCode(code, preDepth > 0);
                i += length;
            } else {
                out.put(c, preDepth > 0);
                ++i;
            }
            continue;
        }
        if (c != '<') {
            out.put(c, preDepth > 0);
            ++i;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // A tag: "<" or "</", then its name.
        std::size_t nameStart = i + 1;
        const bool closing = nameStart < html.size() && html[nameStart] == '/';
        if (closing)
            ++nameStart;
        std::size_t nameEnd = nameStart;
        while (nameEnd < html.size() && ((html[nameEnd] >= 'a' && html[nameEnd] <= 'z') ||
                                         (html[nameEnd] >= 'A' && html[nameEnd] <= 'Z') ||
                                         (html[nameEnd] >= '0' && html[nameEnd] <= '9')))
            ++nameEnd;
        if (nameEnd == nameStart && !(nameStart < html.size() && (html[nameStart] == '!' || html[nameStart] == '?'))) {
            out.put(c, preDepth > 0);  // a "<" that opens no tag is text
            ++i;
            continue;
        }
        const std::string name = AsciiLowerCase(html.substr(nameStart, nameEnd - nameStart));
        i = TagEnd(html, i);
        if (!closing && IsOneOf(name, {"script", "style", "title", "template", "noscript"})) {
            const std::size_t close = FindClosingTag(html, i, name);
            i = close == html.size() ? close : TagEnd(html, close);
            continue;
        }
        if (name == "br") {
            out.lineBreak();
        } else if (name == "td" || name == "th") {
            out.cellGap();
        } else if (IsBlock(name)) {
            out.blockEdge();
            if (name == "pre")
                preDepth = std::max(0, preDepth + (closing ? -1 : 1));
        }
    }
    return out.finish();
}

}  // namespace kestrune::mailtext
