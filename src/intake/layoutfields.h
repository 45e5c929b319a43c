// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A chosen response read by its e-mail's layout, as the parser then takes it: the mailto
// section as it stands, or the fields of a form tool's notification as a mailto body. The one
// step between choosing a response and parsing it, for the intake, a form's record and forms learn.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "input/emailtext.h"
#include "layout/layout.h"
#include "parse/parser.h"

namespace kestrune {

struct LayoutResponse {
    Layout layout = Layout::Auto;
    std::vector<LayoutField> fields;  // a notification's; empty for a mailto response
    ParseSettings settings;           // the settings that parse Text()

    // The text to parse: the section for a mailto response, else the fields as a mailto body
    // (made when first asked for: a sink that takes the fields never needs it).
    std::string_view Text() const
    {
        if (IsMailto(layout))
            return section_;
        if (encoded_.empty() && !fields.empty())
            encoded_ = AsMailtoBody(fields);
        return encoded_;
    }
    // "read as an HTML table: 7 fields"; empty for a mailto response.
    std::string ReadAs() const { return IsMailto(layout) ? std::string() : ReadAsText(layout, fields.size()); }

    std::string_view section_;  // the section, in the e-mail's text
    mutable std::string encoded_;
};

// The layout of the e-mail whose response section (in email.text) the settings chose; pinned:
// a form's Layout=; whole: the section is the whole body, chosen by no label. Nothing when the
// e-mail holds no form response.
std::optional<LayoutResponse> ReadResponseLayout(const LoadedEmail& email, std::string_view section,
                                                 const ParseSettings& settings, Layout pinned, bool whole);

// The same for a text the window holds: body, the text to read; section, what the settings or the
// hand selected in it; html, the loaded message's HTML part; byLabel, the section was chosen by a
// starting field label.
std::optional<LayoutResponse> ReadTextLayout(std::string_view body, std::string_view section, std::string_view html,
                                             const ParseSettings& settings, Layout pinned, bool byLabel);

// When the settings' starting field label is not in the e-mail: its body read as a form tool's
// notification (never as a mailto body, whose section the label would have chosen). Nothing when
// it is none.
std::optional<LayoutResponse> NotificationOfBody(const LoadedEmail& email, const ParseSettings& settings,
                                                 Layout pinned);

// A form's Layout= as a layout: Auto when it names none.
Layout PinnedLayout(std::string_view layoutName);

}  // namespace kestrune
