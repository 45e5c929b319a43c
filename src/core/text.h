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

// Whether s is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no
// character cut off at the end.
bool IsValidUtf8(std::string_view s);
// How many bytes from the start are well-formed UTF-8; cutShort tells whether what follows is a
// character cut off by the end of s.
std::size_t ValidUtf8Prefix(std::string_view s, bool& cutShort);
// Appends bytes read as Latin-1 (each byte the code point of its value) as UTF-8.
void AppendLatin1AsUtf8(std::string& out, std::string_view bytes);
// Appends code point c (at most U+10FFFF) as UTF-8.
void AppendCodePoint(std::string& out, char32_t c);
// The byte length of s's first character: that of a well-formed UTF-8 sequence, else 1 (0 for
// an empty s).
std::size_t FirstCharLength(std::string_view s);
// Whether s is one character: one byte, or one well-formed UTF-8 sequence ("é", "·").
bool IsOneCharacter(std::string_view s);

// Reads bytes as windows-1252 (the code page browsers send for forms served as ISO-8859-1) and
// gives them as UTF-8. The five bytes that code no character there (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become U+FFFD, the replacement character.
std::string Windows1252ToUtf8(std::string_view bytes);
// The same, appended to out.
void AppendWindows1252AsUtf8(std::string& out, std::string_view bytes);

}  // namespace kestrune
