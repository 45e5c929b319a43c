// SPDX-License-Identifier: GPL-3.0-or-later
// HTML notifications, read with libxml2's HTML parser (which caps the nesting of a hostile
// document): tables of two cells a row, tables of a label row then a value row, definition lists,
// and bold labels followed by a line break. A reply's quoted part (<blockquote>) is not the
// response; a message with a table of items (three cells or more a row: a receipt) is no form.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <mutex>

#include "layout/readers.h"

namespace kestrune::layout {
namespace {

// Deeper than libxml2's own cap: nothing is lost to this one.
constexpr int kDeepest = 512;

struct FreeDoc {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, FreeDoc>;

bool Is(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool IsAny(const xmlNode* node, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (Is(node, name))
            return true;
    return false;
}

// What an element is to the readers, looked up once by its name (libxml2 gives HTML names in
// lower case).
enum TagKind : unsigned { kSkipped = 1, kBlock = 2, kBold = 4 };

unsigned KindOf(const xmlNode* node)
{
    static const std::unordered_map<std::string_view, unsigned> kinds = [] {
        std::unordered_map<std::string_view, unsigned> m;
        for (const char* name : {"head", "script", "style", "title", "blockquote", "template"})
            m[name] = kSkipped;
        for (const char* name : {"p", "div", "tr", "table", "li", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4",
                                 "h5", "h6", "center", "section", "article", "header", "footer", "hr", "pre", "tbody",
                                 "thead", "tfoot", "body", "form", "fieldset"})
            m[name] = kBlock;
        for (const char* name : {"strong", "b", "th"})
            m[name] = kBold;
        return m;
    }();
    if (!node || node->type != XML_ELEMENT_NODE)
        return 0;
    const auto it = kinds.find(reinterpret_cast<const char*>(node->name));
    return it == kinds.end() ? 0 : it->second;
}

bool Skipped(const xmlNode* node)
{
    return KindOf(node) & kSkipped;
}

bool IsBold(const xmlNode* node)
{
    return KindOf(node) & kBold;
}

// Text as a mail program lays it out, marked: U+0001 where bold text begins and U+0002 where it
// ends; "\n" for a line break, "\n\n" at a block's edge.
class TextWriter {
public:
    explicit TextWriter(bool marks) : marks_(marks) {}

    void Write(const xmlNode* node, int depth = 0)
    {
        if (depth > kDeepest || Skipped(node))
            return;  // (th is both bold and a cell: its block edges come from its row)
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            Text(reinterpret_cast<const char*>(node->content));
            return;
        }
        if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE && node->type != XML_HTML_DOCUMENT_NODE)
            return;
        if (Is(node, "br")) {
            Break("\n");
            return;
        }
        if (IsAny(node, {"ul", "ol"}) && !marks_) {
            List(node, depth);
            return;
        }
        const unsigned kind = KindOf(node);
        const bool block = kind & kBlock, bold = marks_ && (kind & kBold);
        if (block)
            Break("\n\n");
        if (bold)
            Mark('\x01');
        if (IsAny(node, {"td", "th"}))
            Space();
        for (const xmlNode* child = node->children; child; child = child->next)
            Write(child, depth + 1);
        if (bold)
            Mark('\x02');
        if (block)
            Break("\n\n");
    }

    std::string Take() { return std::move(out_); }

private:
    // A list's items on one line, joined with " ; ": the choices of a checkbox group.
    void List(const xmlNode* list, int depth)
    {
        std::string items;
        for (const xmlNode* item = list->children; item; item = item->next) {
            if (!Is(item, "li"))
                continue;
            TextWriter writer(false);
            writer.Write(item, depth + 1);
            std::string text(TrimBlanks(writer.Take()));
            std::replace(text.begin(), text.end(), '\n', ' ');
            if (!text.empty())
                items.append(items.empty() ? "" : " ; ").append(text);
        }
        Break("\n");
        Text(items.c_str());
        Break("\n");
    }

    void Text(const char* text)
    {
        for (const char* p = text ? text : ""; *p; ++p) {
            const bool nbsp = p[0] == '\xC2' && p[1] == '\xA0';
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || nbsp) {
                p += nbsp ? 1 : 0;
                Space();
            } else {
                out_ += *p;
            }
        }
    }
    void Space()
    {
        if (!out_.empty() && out_.back() != ' ' && out_.back() != '\n')
            out_ += ' ';
    }
    void Break(std::string_view lineEnds)
    {
        while (!out_.empty() && out_.back() == ' ')
            out_.pop_back();
        std::size_t have = 0;
        while (have < out_.size() && out_[out_.size() - 1 - have] == '\n')
            ++have;
        if (lineEnds.size() == 1 || have < 2)
            out_.append(lineEnds.size() == 1 ? 1 : 2 - std::min<std::size_t>(have, 2), '\n');
    }
    void Mark(char mark) { out_ += mark; }

    const bool marks_;
    std::string out_;
};

// A node's text, its lines trimmed, blank lines at its ends gone and runs of them one.
std::string PlainText(const xmlNode* node)
{
    TextWriter writer(false);
    writer.Write(node);
    const std::string raw = writer.Take();
    std::string out;
    std::size_t blanks = 0;
    for (std::size_t pos = 0; pos <= raw.size();) {
        std::size_t eol = raw.find('\n', pos);
        if (eol == std::string::npos)
            eol = raw.size();
        const std::string_view line = TrimBlanks(std::string_view(raw).substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty()) {
            ++blanks;
            continue;
        }
        if (!out.empty())
            out.append(blanks ? "\n\n" : "\n");
        out.append(line);
        blanks = 0;
    }
    return out;
}

// Whether all the text in the node is bold.
bool AllBold(const xmlNode* node, int depth = 0)
{
    if (depth > kDeepest)
        return true;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE) {
            if (!TrimBlanks(reinterpret_cast<const char*>(child->content)).empty())
                return false;
        } else if (child->type == XML_ELEMENT_NODE && !IsBold(child) && !Skipped(child) && !AllBold(child, depth + 1)) {
            return false;
        }
    }
    return true;
}

std::string_view WithoutColon(std::string_view label)
{
    label = TrimBlanks(label);
    if (!label.empty() && label.back() == ':')
        label.remove_suffix(1);
    return TrimBlanks(label);
}

struct Cell {
    std::string text;
    bool label = false;  // in <th>, all bold, or ending in ":"
};

struct Row {
    const xmlNode* table = nullptr;
    std::vector<Cell> cells;
    std::size_t filled = 0;  // cells holding text
};

bool HoldsTable(const xmlNode* node, int depth = 0)
{
    for (const xmlNode* child = node->children; child && depth < kDeepest; child = child->next)
        if (Is(child, "table") || HoldsTable(child, depth + 1))
            return true;
    return false;
}

struct Found {
    std::vector<Row> rows;
    std::vector<const xmlNode*> lists;  // <dl>
    bool grid = false;                  // some row has three cells of text or more
};

Row ReadRow(const xmlNode* tr, const xmlNode* table)
{
    Row row;
    row.table = table;
    for (const xmlNode* cell = tr->children; cell; cell = cell->next) {
        if (!IsAny(cell, {"td", "th"}))
            continue;
        Cell c;
        c.text = PlainText(cell);
        c.label = !c.text.empty() && (Is(cell, "th") || AllBold(cell) || c.text.back() == ':');
        row.filled += c.text.empty() ? 0 : 1;
        row.cells.push_back(std::move(c));
    }
    return row;
}

// The rows of tables that hold no table (a layout's frame is no row of fields) and the definition
// lists, in the document's order.
void FindParts(const xmlNode* node, const xmlNode* table, Found& found, int depth = 0)
{
    for (const xmlNode* child = node->children; child && depth < kDeepest; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || Skipped(child))
            continue;
        if (Is(child, "tr") && !HoldsTable(child)) {
            Row row = ReadRow(child, table);
            found.grid = found.grid || row.filled >= 3;
            found.rows.push_back(std::move(row));
            continue;
        }
        if (Is(child, "dl"))
            found.lists.push_back(child);
        FindParts(child, Is(child, "table") ? child : table, found, depth + 1);
    }
}

ReadResponse TwoCells(const Found& found)
{
    ReadResponse read;
    read.layout = Layout::HtmlTableTwoCell;
    for (const Row& row : found.rows)
        if (row.cells.size() == 2 && !row.cells[0].text.empty() && LooksLikeLabel(WithoutColon(row.cells[0].text)))
            AddField(read.fields, std::string(WithoutColon(row.cells[0].text)), row.cells[1].text);
    return read;
}

// A row with one cell of text (spacer cells beside it) is a label row when that cell is bold, a
// value row otherwise.
ReadResponse LabelRows(const Found& found)
{
    FieldRuns runs(true);
    for (const Row& row : found.rows) {
        if (row.filled != 1)
            continue;
        for (const Cell& cell : row.cells) {
            if (cell.text.empty())
                continue;
            if (cell.label && LooksLikeLabel(WithoutColon(cell.text))) {
                runs.Label(std::string(WithoutColon(cell.text)), {});
            } else {
                runs.Blank();  // each value row a paragraph: the last field's is its first
                runs.Line(cell.text);
            }
        }
    }
    ReadResponse read;
    read.layout = Layout::HtmlTableLabelRow;
    read.fields = runs.Best();
    return read;
}

ReadResponse DefinitionLists(const Found& found)
{
    ReadResponse read;
    read.layout = Layout::HtmlDefinitionList;
    for (const xmlNode* list : found.lists) {
        std::optional<std::string> label;
        for (const xmlNode* item = list->children; item; item = item->next) {
            if (Is(item, "dt")) {
                if (label)
                    AddField(read.fields, std::move(*label), {});
                label = std::string(WithoutColon(PlainText(item)));
            } else if (Is(item, "dd") && label) {
                AddField(read.fields, std::move(*label), PlainText(item));
                label.reset();
            }
        }
        if (label)
            AddField(read.fields, std::move(*label), {});
    }
    return read;
}

// "<strong>Label</strong><br>Value" and "<b>Label:</b> Value": a line that starts in bold.
ReadResponse BoldLabels(const xmlNode* root)
{
    TextWriter writer(true);
    writer.Write(root);
    const std::string text = writer.Take();
    FieldRuns runs(false);
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string_view line = TrimBlanks(std::string_view(text).substr(pos, eol - pos));
        pos = eol + 1;
        const std::size_t close = line.find('\x02');
        if (!line.empty() && line[0] == '\x01' && close != std::string_view::npos) {
            std::string label(WithoutColon(line.substr(1, close - 1)));
            label.erase(std::remove(label.begin(), label.end(), '\x01'), label.end());
            std::string_view rest = TrimBlanks(line.substr(close + 1));
            if (!rest.empty() && rest[0] == ':')
                rest = TrimBlanks(rest.substr(1));
            if (LooksLikeLabel(label) && rest.find('\x01') == std::string_view::npos) {
                runs.Label(std::move(label), rest);
                continue;
            }
        }
        std::string plain(line);
        plain.erase(std::remove_if(plain.begin(), plain.end(), [](char c) { return c == '\x01' || c == '\x02'; }),
                    plain.end());
        if (TrimBlanks(plain).empty())
            runs.Blank();
        else
            runs.Line(TrimBlanks(plain));
    }
    ReadResponse read;
    read.layout = Layout::HtmlStrongBr;
    read.fields = runs.Best();
    return read;
}

// The bytes of text a mail program shows of the node, blanks aside.
std::size_t TextBytes(const xmlNode* node, int depth = 0)
{
    std::size_t bytes = 0;
    for (const xmlNode* child = node->children; child && depth < kDeepest; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) {
            for (const xmlChar* p = child->content; *p; ++p)
                bytes += *p > ' ' ? 1 : 0;
        } else if (child->type == XML_ELEMENT_NODE && !Skipped(child)) {
            bytes += TextBytes(child, depth + 1);
        }
    }
    return bytes;
}

std::size_t MostFields(const std::vector<ReadResponse>& reads)
{
    std::size_t most = 0;
    for (const ReadResponse& read : reads)
        most = std::max(most, read.fields.size());
    return most;
}

std::size_t FieldText(const ReadResponse& read)
{
    std::size_t size = 0;
    for (const LayoutField& field : read.fields)
        size += field.label.size() + field.value.size();
    return size;
}

}  // namespace

std::optional<ReadResponse> ReadHtmlTree(std::string_view html, Layout pinned)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT;
    Document doc(htmlReadMemory(html.data(), static_cast<int>(std::min<std::size_t>(html.size(), 1u << 30)),
                                nullptr, "UTF-8", options));
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return std::nullopt;
    Found found;
    FindParts(reinterpret_cast<const xmlNode*>(doc.get()), nullptr, found);
    if (found.grid && pinned == Layout::Auto)
        return ReadResponse{};  // a table of items: a receipt, a report, no form
    std::vector<ReadResponse> reads;
    for (Layout layout : {Layout::HtmlTableTwoCell, Layout::HtmlTableLabelRow, Layout::HtmlDefinitionList,
                          Layout::HtmlStrongBr}) {
        if (pinned != Layout::Auto && pinned != layout)
            continue;
        switch (layout) {
        case Layout::HtmlTableTwoCell:
            reads.push_back(TwoCells(found));
            break;
        case Layout::HtmlTableLabelRow:
            reads.push_back(LabelRows(found));
            break;
        case Layout::HtmlDefinitionList:
            reads.push_back(DefinitionLists(found));
            break;
        default:
            // Bold labels outside a table: looked for when the tables and lists say little.
            if (pinned != Layout::Auto || MostFields(reads) < 3)
                reads.push_back(BoldLabels(root));
            break;
        }
    }
    const ReadResponse* best = nullptr;
    for (const ReadResponse& read : reads)
        if (!best || read.fields.size() > best->fields.size())
            best = &read;
    const std::size_t fewest = pinned == Layout::Auto ? kFewestFields : 1;
    if (!best || best->fields.size() < fewest)
        return std::nullopt;
    // The fields are most of what the message says: a newsletter's bold headings are not.
    if (pinned == Layout::Auto && FieldText(*best) * 8 < TextBytes(root))
        return std::nullopt;
    return *best;
}

}  // namespace kestrune::layout

// The module's one entry point.
extern "C" void KestruneReadHtml(std::string_view html, kestrune::Layout pinned,
                                 std::optional<kestrune::ReadResponse>& out)
{
    out = kestrune::layout::ReadHtmlTree(html, pinned);
}
