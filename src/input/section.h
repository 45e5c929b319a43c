#pragma once

#include <optional>
#include <string_view>

namespace kestrune {

// Where the response section of an e-mail text begins: the 0-based offset of the first exact
// occurrence of startField, searched as stored. Nothing when startField is blank (spaces only)
// or does not occur. The section runs from there to the end of the text.
std::optional<std::size_t> FindResponseSection(std::string_view text, std::string_view startField);

}  // namespace kestrune
