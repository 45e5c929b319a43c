// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text clean-up steps of the parser, exposed for tests.

#include <string>
#include <string_view>

namespace kestrune::detail {

// Deletes every occurrence of pattern, joining the text around it, until none is left (pattern
// must not overlap itself, which holds for "!\r\n " and "!\r\n").
void DeleteRepeatedly(std::string& text, std::string_view pattern);

// Overwrites the first character of every filler occurrence with a space, leftmost first, as if
// searching again from the start after each change. Returns the new length: a character of
// several bytes becomes one space.
std::size_t BlankFillers(char* p, std::size_t len, std::string_view filler);

// A URL-encoded piece with every CR and the character after it deleted, the Filler blanked and
// the "%" escapes decoded, in that order. The result lives in scratch.
std::string_view DecodeUrlPiece(std::string_view piece, std::string_view filler, std::string& scratch);

}  // namespace kestrune::detail
