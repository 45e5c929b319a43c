// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names in messages.

#include <string>
#include <string_view>

namespace kestrune {

// The name as a message shows it on one line: a line break, tab or other control byte (and a
// backslash, so that the escapes stay unambiguous) is written as a C escape (\n, \t, \x1b, \\), so
// that a name can never start a line of its own that reads like another message. Other bytes,
// UTF-8 included, stay as they are.
std::string DisplayName(std::string_view name);

}  // namespace kestrune
