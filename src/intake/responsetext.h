// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which text of a loaded e-mail is parsed as its response, and what identifies that response in an
// export file's index: the one choice made for kestrune-cli parse, Parse All and a watched folder.

#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "input/emailtext.h"
#include "input/section.h"

namespace kestrune {

struct ResponseText {
    std::string_view text;     // the text to parse, inside the e-mail's text
    std::string_view headers;  // the message's header block; empty for text that is no message

    // What identifies the response in an export file's index (see ResponseIdentity).
    std::string Identity() const;
};

// The text of email to parse: its whole body when whole; else the response section found (found,
// as FindResponseSection gives it for email and settings); else, when no starting field label is
// set, the whole body. A URL-encoded body ends at its first empty line (see ResponseEndRulesFor).
// Nothing when a label is set and not found. The result points into email.
std::optional<ResponseText> ResponseToParse(const LoadedEmail& email, const std::optional<ResponseSection>& found,
                                            const ParseSettings& settings, bool whole = false);

// The same, looking for the response section itself (only when it is needed).
std::optional<ResponseText> ResponseToParse(const LoadedEmail& email, const ParseSettings& settings,
                                            bool whole = false);

}  // namespace kestrune
