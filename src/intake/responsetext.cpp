#include "intake/responsetext.h"

#include "core/text.h"
#include "extract/exportindex.h"

namespace kestrune {

std::string ResponseText::Identity() const
{
    return ResponseIdentity(MessageIdOf(headers), text);
}

std::optional<ResponseText> ResponseToParse(const LoadedEmail& email, const std::optional<ResponseSection>& found,
                                            const ParseSettings& settings, bool whole)
{
    const std::string_view text(email.text);
    const std::string_view body = text.substr(email.bodyStart);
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
