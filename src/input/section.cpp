#include "input/section.h"

#include <algorithm>
#include <functional>

#include "core/text.h"

namespace kestrune {

std::optional<std::size_t> FindResponseSection(std::string_view text, std::string_view startField)
{
    if (TrimSpaces(startField).empty())
        return std::nullopt;
    // Boyer-Moore-Horspool keeps a long label in a big e-mail linear in practice.
    const auto it = std::search(text.begin(), text.end(),
                                std::boyer_moore_horspool_searcher(startField.begin(), startField.end()));
    if (it == text.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - text.begin());
}

}  // namespace kestrune
