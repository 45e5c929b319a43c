#pragma once
// Small byte-string helpers shared by the engine. Text here is bytes, one byte per character.

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

inline constexpr std::string_view kCrLf = "\r\n";

// Removes leading and trailing spaces (32) only; tabs and line breaks stay.
std::string_view TrimSpaces(std::string_view s);
std::string_view TrimLeadingSpaces(std::string_view s);

// Splits a comma-separated list: each entry without its surrounding spaces, empty entries kept.
std::vector<std::string> SplitList(std::string_view value);

// Turns every line break (CR LF, lone LF, lone CR) into CR LF. Every piece of text that enters
// the parse window or the command-line program passes through here, so that a file saved on
// Linux parses in line mode like one saved on Windows.
std::string NormalizeLineBreaks(std::string text);

}  // namespace kestrune
