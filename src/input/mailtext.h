#pragma once
// Text helpers for mail: UTF-8 checks, windows-1252 conversion, format=flowed.

#include <string>
#include <string_view>

namespace kestrune::mailtext {

// UTF-8 as it is; anything else read as windows-1252 (IsValidUtf8, Windows1252ToUtf8 in core/text.h).
std::string ToUtf8(std::string bytes);

// Joins the lines of a format=flowed text (space-stuffing undone; a line ending in a space goes
// on in the next line of the same quote depth; with delSp that space is dropped). Lines may end
// in CR LF, LF or CR; the result ends its lines in CR LF.
std::string UnflowText(std::string_view text, bool delSp);

}  // namespace kestrune::mailtext
