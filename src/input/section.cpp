// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/section.h"

#include "core/text.h"
#include "parse/parser.h"

namespace kestrune {

std::optional<ResponseSection> FindResponseSection(std::string_view text, const ParseSettings& settings)
{
    const auto begin = FindStartField(text, settings.StartField);
    if (!begin)
        return std::nullopt;
    const std::size_t length = FindResponseEnd(text.substr(*begin), ResponseEndRulesFor(settings, true));
    return ResponseSection{*begin, *begin + length};
}

}  // namespace kestrune
