#pragma once
// Text helpers for mail: UTF-8 checks, windows-1252 conversion, format=flowed.

#include <string>
#include <string_view>

namespace kestrune::mailtext {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Reads every byte as windows-1252 (which holds Latin-1's letters and the curly quotes mail
// programs send). The five codes windows-1252 leaves undefined become the C1 controls of the
// same number, as web browsers read them.
std::string Windows1252ToUtf8(std::string_view bytes);
void AppendWindows1252AsUtf8(std::string& out, std::string_view bytes);

// The position of the first CR or LF at or after from, or npos. (std::string_view::find_first_of
// looks each byte up in the set, which is slow on long text.)
std::size_t FindLineBreak(std::string_view text, std::size_t from = 0);

// UTF-8 as it is; anything else read as windows-1252.
std::string ToUtf8(std::string bytes);

// Joins the lines of a format=flowed text (space-stuffing undone; a line ending in a space goes
// on in the next line of the same quote depth; with delSp that space is dropped). Lines may end
// in CR LF, LF or CR; the result ends its lines in CR LF.
std::string UnflowText(std::string_view text, bool delSp);

}  // namespace kestrune::mailtext
