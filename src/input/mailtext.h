// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text helpers for mail: line breaks, UTF-8 or windows-1252, format=flowed. (The UTF-8 check and
// the windows-1252 conversion themselves are the engine's, in core/text.h.)

#include <string>
#include <string_view>

namespace kestrune::mailtext {

// The position of the first CR or LF at or after from, or npos. (std::string_view::find_first_of
// looks each byte up in the set, which is slow on long text.)
std::size_t FindLineBreak(std::string_view text, std::size_t from = 0);

// UTF-8 as it is; anything else read as windows-1252 (Windows1252ToUtf8).
std::string ToUtf8(std::string bytes);

// Joins the lines of a format=flowed text (space-stuffing undone; a line ending in a space goes
// on in the next line of the same quote depth; with delSp that space is dropped). Lines may end
// in CR LF, LF or CR; the result ends its lines in CR LF.
std::string UnflowText(std::string_view text, bool delSp);

}  // namespace kestrune::mailtext
