// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace kestrune::mailtext {

// The text a mail program shows for an HTML part (given in UTF-8): tags removed, runs of white
// space as one space, <br> and the edges of block elements (<p>, <div>, <tr>, <li>, headings...)
// as line breaks, table cells apart by a space, entities decoded (a no-break space as a space),
// scripts and styles left out. Lines end in CR LF.
std::string HtmlToText(std::string_view html);

}  // namespace kestrune::mailtext
