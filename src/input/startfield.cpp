// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/section.h"

// Apart from the rest of the section rules, so the mail decoder's module can look for the label
// without the parser.

#include <string.h>  // memmem

#include "core/text.h"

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

}  // namespace kestrune
