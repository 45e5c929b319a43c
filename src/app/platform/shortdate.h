// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace kestrune {

// Today's date in the user's short date format, as UTF-8 bytes. The one place the date is taken.
std::string TodayShortDate();

}  // namespace kestrune
