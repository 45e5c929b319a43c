// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small byte-string helpers shared by the engine. Text here is bytes, one byte per character.

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

inline constexpr std::string_view kCrLf = "\r\n";
// The UTF-8 byte-order mark some programs write first in a file: no character of the text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// s without a leading byte-order mark.
inline std::string_view WithoutByteOrderMark(std::string_view s)
{
    return s.substr(0, kByteOrderMark.size()) == kByteOrderMark ? s.substr(kByteOrderMark.size()) : s;
}

// ASCII case: only the letters A-Z and a-z change or compare without regard to case; every
// other byte, UTF-8 sequences among them, stays as it is whatever the locale.
constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string AsciiLowerCase(std::string_view s);
std::string AsciiUpperCase(std::string_view s);
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
// Where what first occurs in text at or after from, or npos. Inline: the table window's filter
// runs it over every cell as one types.
inline std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0)
{
    if (from > text.size() || what.size() > text.size() - from)
        return std::string_view::npos;
    if (what.empty())
        return from;
    const char first = AsciiLower(what.front());
    const std::size_t last = text.size() - what.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (AsciiLower(text[i]) != first)
            continue;
        std::size_t k = 1;
        while (k < what.size() && AsciiLower(text[i + k]) == AsciiLower(what[k]))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string_view::npos;
}
inline bool ContainsNoCase(std::string_view text, std::string_view what)
{
    return FindNoCase(text, what) != std::string_view::npos;
}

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
// Appends bytes to out, their well-formed UTF-8 sequences as they are and every other byte read
// as windows-1252: what escapes of a form served in a single-byte code page decode to.
void AppendUtf8ElseWindows1252(std::string& out, std::string_view bytes);

// How many bytes the first count characters of s take (all of s when it has fewer); characters
// is set to how many there are. A byte that starts no well-formed sequence is one character.
std::size_t CharacterPrefix(std::string_view s, std::size_t count, std::size_t& characters);

}  // namespace kestrune
