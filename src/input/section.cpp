#include "input/section.h"

#include <string.h>  // memmem

#include "core/text.h"
#include "parse/parser.h"

namespace kestrune {

std::optional<std::size_t> FindStartField(std::string_view text, std::string_view startField)
{
    if (TrimSpaces(startField).empty() || startField.size() > text.size())
        return std::nullopt;
    // glibc's memmem is linear in the worst case, however long the label.
    const void* at = ::memmem(text.data(), text.size(), startField.data(), startField.size());
    if (!at)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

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
