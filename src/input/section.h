// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/settings.h"

namespace kestrune {

// The response section of an e-mail text, as byte offsets: [begin, end).
struct ResponseSection {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The response section the program selects by itself: from the first exact occurrence of
// settings.StartField, searched as stored, to the first signature separator line after it ("--"
// or "-- "), and for URL-encoded responses (EndTag "&") to the first empty line after it if that
// comes first; else to the end of the text. Nothing when StartField is blank (spaces only) or
// does not occur.
std::optional<ResponseSection> FindResponseSection(std::string_view text, const ParseSettings& settings);

// Where startField first occurs in text (searched exactly, as stored, in linear time). Nothing when
// startField is blank (spaces only) or does not occur.
std::optional<std::size_t> FindStartField(std::string_view text, std::string_view startField);


}  // namespace kestrune
