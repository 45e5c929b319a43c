#include "input/section.h"

#include "core/text.h"
#include "parse/parser.h"

namespace kestrune {

std::optional<ResponseSection> FindResponseSection(std::string_view text, const ParseSettings& settings)
{
    const auto begin = FindStartField(text, settings.StartField);
    if (!begin)
        return std::nullopt;
    // The encoded text of a URL-encoded response starts at its first label and ends at the first
    // empty line ("Sent from my phone" and the like follow one).
    const bool urlEncoded = settings.EndTag == "&";
    const std::size_t length = FindResponseEnd(text.substr(*begin), urlEncoded);
    return ResponseSection{*begin, *begin + length};
}

}  // namespace kestrune
