// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which layout a response's e-mail is in, and its fields as that layout shows them: the mailto
// bodies the parser reads, and the notification e-mails that form plugins and form services send
// (label lines, "--- Label ---" blocks, HTML tables, definition lists, bold labels, a JSON object).
// Plain C++: the HTML is read with libxml2's HTML parser, JSON with nlohmann's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace kestrune {

enum class Layout {
    Auto,  // not a layout: what a form says to let the program recognise it
    MailtoUrlencoded,
    MailtoLines,
    LabelColon,
    LabelLineValue,
    DashedBlocks,
    HtmlTableTwoCell,
    HtmlTableLabelRow,
    HtmlDefinitionList,
    HtmlStrongBr,
    Json,
};

// The name a form's Layout= and parse --json use ("html-table-two-cell"), and the words the
// window says it with ("read as an HTML table").
std::string_view LayoutName(Layout layout);
std::string_view LayoutWords(Layout layout);
// The layout of a name (any case), or nothing for a name that is none.
std::optional<Layout> LayoutNamed(std::string_view name);
// Every name Layout= takes, for a message about one it does not: "auto, mailto-urlencoded, ...".
std::string LayoutNames();
// Every layout, Auto first, in the order the help names them.
std::vector<Layout> Layouts();

bool IsMailto(Layout layout);

struct LayoutField {
    std::string label;
    std::string value;
};

struct ReadResponse {
    Layout layout = Layout::Auto;
    // The fields in the e-mail's order, a label repeated at once one field (values joined with
    // " ; "); empty for a mailto layout, which the parser reads with the settings.
    std::vector<LayoutField> fields;
};

// What one e-mail gives the recogniser: the text of its chosen part (UTF-8, CR LF), the section of
// it that the mailto settings choose (a URL-encoded body ends at its first empty line), the raw
// HTML of its HTML part (empty when it has none), and whether a starting field label chose the
// section (then it is a mailto response, as set up).
struct LayoutInput {
    std::string_view text;
    std::string_view section;
    std::string_view html;
    bool chosenByLabel = false;
};

// The layout of the e-mail and its fields; pinned: the one layout to read it as (Auto: the first
// that holds a response). Nothing when it holds no form response: a newsletter, a receipt, a
// personal reply quoting a notification.
std::optional<ReadResponse> ReadLayout(const LayoutInput& input, const ParseSettings& settings,
                                       Layout pinned = Layout::Auto);

// "read as an HTML table: 7 fields".
std::string ReadAsText(Layout layout, std::size_t fields);

// The fields as a URL-encoded mailto body, and the settings that parse it back to the same
// fields (dateOption kept), so that the listing, the record and a form's record by label come
// out of the one parser for every layout.
std::string AsMailtoBody(const std::vector<LayoutField>& fields);
ParseSettings MailtoBodySettings(const ParseSettings& settings);

}  // namespace kestrune
