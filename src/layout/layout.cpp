// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/layout.h"

#include <array>

#include "core/text.h"
#include "layout/readers.h"

namespace kestrune {
namespace {

struct LayoutInfo {
    Layout layout;
    std::string_view name;
    std::string_view words;
};

// The one table of layouts: a new layout is added here and given a reader.
constexpr std::array<LayoutInfo, 11> kLayouts{{
    {Layout::Auto, "auto", "read by its layout"},
    {Layout::MailtoUrlencoded, "mailto-urlencoded", "read as a URL-encoded mailto response"},
    {Layout::MailtoLines, "mailto-lines", "read as a mailto response, a field a line"},
    {Layout::LabelColon, "label-colon", "read as \"Label: value\" lines"},
    {Layout::LabelLineValue, "label-line-value", "read as a label line, then its value"},
    {Layout::DashedBlocks, "dashed-blocks", "read as \"--- Label ---\" blocks"},
    {Layout::HtmlTableTwoCell, "html-table-two-cell", "read as an HTML table"},
    {Layout::HtmlTableLabelRow, "html-table-label-row", "read as an HTML table of label rows"},
    {Layout::HtmlDefinitionList, "html-definition-list", "read as an HTML definition list"},
    {Layout::HtmlStrongBr, "html-strong-br", "read as HTML bold labels"},
    {Layout::Json, "json", "read as JSON"},
}};

const LayoutInfo& InfoOf(Layout layout)
{
    for (const LayoutInfo& info : kLayouts)
        if (info.layout == layout)
            return info;
    return kLayouts[0];
}

// A URL-encoded mailto body, as a browser sends one: it starts with a label (no blanks in it)
// and its LabelEnd, and holds the EndTag unless it is a single line.
bool IsUrlencodedBody(std::string_view text, const ParseSettings& settings)
{
    const std::string_view body = layout::TrimBlanks(text);
    const std::size_t eol = body.find_first_of("\r\n");
    const std::string_view line = body.substr(0, eol);
    const std::size_t k = settings.LabelEnd.empty() ? std::string_view::npos : line.find(settings.LabelEnd);
    if (k == std::string_view::npos || k == 0 || k > 64)
        return false;
    if (line.substr(0, k).find_first_of(" \t") != std::string_view::npos)
        return false;
    const bool onePiece = eol == std::string_view::npos || layout::TrimBlanks(body.substr(eol)).empty();
    return onePiece || body.find(settings.EndTag) != std::string_view::npos;
}

// One pair a line, as set up (no EndTag): some line holds the LabelEnd after a label (not inside
// a link, as in "Unsubscribe: https://example.com/u?id=1").
bool IsLinesBody(std::string_view text, const ParseSettings& settings)
{
    if (settings.LabelEnd.empty())
        return false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        const std::size_t k = line.find(settings.LabelEnd);
        if (k != std::string_view::npos && k > 0 && k <= 64 && line[0] != ' ' && line[0] != '\t' &&
            line.substr(0, k).find_first_of("/?") == std::string_view::npos)
            return true;
        pos = eol + 1;
    }
    return false;
}

std::optional<ReadResponse> Mailto(Layout layout)
{
    ReadResponse read;
    read.layout = layout;
    return read;
}

std::optional<ReadResponse> ReadPinned(const LayoutInput& input, Layout pinned)
{
    switch (pinned) {
    case Layout::MailtoUrlencoded:
    case Layout::MailtoLines:
        return Mailto(pinned);
    case Layout::Json:
        return layout::ReadJson(input.text);
    case Layout::HtmlTableTwoCell:
    case Layout::HtmlTableLabelRow:
    case Layout::HtmlDefinitionList:
    case Layout::HtmlStrongBr:
        return input.html.empty() ? layout::ReadText(input.text, pinned) : layout::ReadHtml(input.html, pinned);
    default:
        return layout::ReadText(input.text, pinned);
    }
}

}  // namespace

std::string_view LayoutName(Layout layout)
{
    return InfoOf(layout).name;
}

std::string_view LayoutWords(Layout layout)
{
    return InfoOf(layout).words;
}

std::optional<Layout> LayoutNamed(std::string_view name)
{
    std::string lower(layout::TrimBlanks(name));
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;  // the names are lower case
    for (const LayoutInfo& info : kLayouts)
        if (info.name == lower)
            return info.layout;
    return std::nullopt;
}

std::string LayoutNames()
{
    std::string out;
    for (const LayoutInfo& info : kLayouts)
        out.append(out.empty() ? "" : ", ").append(info.name);
    return out;
}

std::vector<Layout> Layouts()
{
    std::vector<Layout> out;
    for (const LayoutInfo& info : kLayouts)
        out.push_back(info.layout);
    return out;
}

bool IsMailto(Layout layout)
{
    return layout == Layout::MailtoUrlencoded || layout == Layout::MailtoLines;
}

std::optional<ReadResponse> ReadLayout(const LayoutInput& input, const ParseSettings& settings, Layout pinned)
{
    const bool lineMode = settings.EndTag.empty();
    if (pinned != Layout::Auto)
        return ReadPinned(input, pinned);
    // A section chosen by its starting label, and a body as the mailto settings read it, are
    // mailto responses as they always were.
    if (input.chosenByLabel)
        return Mailto(lineMode ? Layout::MailtoLines : Layout::MailtoUrlencoded);
    if (lineMode ? IsLinesBody(input.section, settings) : IsUrlencodedBody(input.section, settings))
        return Mailto(lineMode ? Layout::MailtoLines : Layout::MailtoUrlencoded);
    if (auto json = layout::ReadJson(input.text))
        return json;
    if (!input.html.empty()) {
        if (auto html = layout::ReadHtml(input.html, Layout::Auto))
            return html->layout == Layout::Auto ? std::nullopt : html;  // Auto: the HTML says it is no form
    }
    return layout::ReadText(input.text, Layout::Auto);
}

std::string ReadAsText(Layout layout, std::size_t fields)
{
    return std::string(LayoutWords(layout)) + ": " + std::to_string(fields) + (fields == 1 ? " field" : " fields");
}

std::string AsMailtoBody(const std::vector<LayoutField>& fields)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    auto encode = [&out](std::string_view text, bool label) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                out += "%0D%0A";
            } else if (c == '\r') {
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    continue;
                out += "%0D%0A";
            } else if (label && c == '=') {
                out += ' ';  // the label's end is its first "="
            } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    };
    for (const LayoutField& field : fields) {
        if (!out.empty())
            out += '&';
        encode(field.label, true);
        out += '=';
        encode(field.value, false);
    }
    return out;
}

ParseSettings MailtoBodySettings(const ParseSettings& settings)
{
    ParseSettings out;
    out.EndTag = "&";
    out.LabelEnd = "=";
    out.Filler = "+";
    out.DateOption = settings.DateOption;
    return out;
}

}  // namespace kestrune
