// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// IMAP folder names: the server speaks them in modified UTF-7 (RFC 3501, 5.1.3), people read
// and type them in UTF-8.

#include <string>
#include <string_view>

namespace kestrune {

// A folder name as the server wants it: printable ASCII as it is ("&" as "&-"), every other run
// of characters as "&", their UTF-16 in base64 (with "," for "/", no padding) and "-".
// "Formulaires reçus" gives "Formulaires re&AOc-us".
std::string EncodeMailboxName(std::string_view utf8);

// The UTF-8 name of a folder name the server gave; a part that is no valid modified UTF-7 stays
// as it is.
std::string DecodeMailboxName(std::string_view mutf7);

}  // namespace kestrune
