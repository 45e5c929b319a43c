#include "input/htmltext.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace kestrune::mailtext {
namespace {

void EnsureLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });  // before any thread parses
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string_view NameOf(const xmlNode* node)
{
    return node->name ? std::string_view(reinterpret_cast<const char*>(node->name)) : std::string_view();
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsSkipped(std::string_view name)
{
    return IsOneOf(name, {"head", "script", "style", "title", "template", "noscript"});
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
    void text(std::string_view s, bool preformatted)
    {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            if (preformatted) {
                if (c == '\r' || c == '\n') {
                    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                        ++i;
                    lineBreak();
                } else {
                    put(c);
                }
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
                pendingSpace_ = !atLineStart_;
            } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
                ++i;  // a no-break space reads as a space, never collapsed away
                pendingSpace_ = false;
                put(' ');
            } else {
                if (pendingSpace_)
                    put(' ');
                pendingSpace_ = false;
                put(c);
            }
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
    void put(char c)
    {
        out_ += c;
        atLineStart_ = false;
    }

    std::string out_;
    bool atLineStart_ = true;
    bool pendingSpace_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html)
{
    EnsureLibxml();
    const int size = static_cast<int>(std::min<std::size_t>(html.size(), INT_MAX));
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
        html.data(), size, nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NODEFDTD));
    if (!doc)
        return {};

    TextWriter out;
    int preDepth = 0;
    auto enter = [&](xmlNode* node) {  // whether to walk its children
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                out.text(reinterpret_cast<const char*>(node->content), preDepth > 0);
            return false;
        }
        if (node->type != XML_ELEMENT_NODE)
            return false;
        const std::string_view name = NameOf(node);
        if (IsSkipped(name))
            return false;
        if (name == "br") {
            out.lineBreak();
        } else if (name == "td" || name == "th") {
            out.cellGap();
        } else if (IsBlock(name)) {
            out.blockEdge();
            if (name == "pre")
                ++preDepth;
        }
        return true;
    };
    auto leave = [&](xmlNode* node) {
        const std::string_view name = NameOf(node);
        if (name == "td" || name == "th") {
            out.cellGap();
        } else if (IsBlock(name)) {
            out.blockEdge();
            if (name == "pre")
                --preDepth;
        }
    };

    // Walked without recursion: a deeply nested document cannot exhaust the stack.
    xmlNode* const root = reinterpret_cast<xmlNode*>(doc.get());
    xmlNode* node = root->children;
    while (node) {
        if (enter(node)) {
            if (node->children) {
                node = node->children;
                continue;
            }
            leave(node);
        }
        while (!node->next) {
            node = node->parent;
            if (!node || node == root)
                return out.finish();
            leave(node);
        }
        node = node->next;
    }
    return out.finish();
}

}  // namespace kestrune::mailtext
