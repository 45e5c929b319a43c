// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/responsetext.h"

#include "core/text.h"
#include "extract/exportindex.h"
#include "parse/parser.h"

namespace kestrune {

std::string ResponseText::Identity() const
{
    return ResponseIdentity(MessageIdOf(headers), text);
}

std::optional<ResponseText> ResponseToParse(const LoadedEmail& email, const std::optional<ResponseSection>& found,
                                            const ParseSettings& settings, bool whole)
{
    const std::string_view text(email.text);
    std::string_view body = text.substr(email.bodyStart);
    // The whole body is chosen by the program as much as a section is: URL-encoded text ends at
    // its first empty line there too. (Other ends the parse finds by itself.)
    const ResponseEndRules rules = ResponseEndRulesFor(settings, true);
    if (rules.endAtEmptyLine)
        body = body.substr(0, FindResponseEnd(body, rules));
    if (whole)
        return ResponseText{body, HeaderBlock(email)};
    if (found)
        return ResponseText{text.substr(found->begin, found->end - found->begin), HeaderBlock(email)};
    if (!TrimSpaces(settings.StartField).empty())
        return std::nullopt;  // a label is set and is not there: nothing would be selected
    return ResponseText{body, HeaderBlock(email)};
}

std::optional<ResponseText> ResponseToParse(const LoadedEmail& email, const ParseSettings& settings, bool whole)
{
    return ResponseToParse(email, whole ? std::nullopt : FindResponseSection(email, settings), settings, whole);
}

}  // namespace kestrune
