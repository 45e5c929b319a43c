#pragma once

#include <string_view>

namespace kestrune {

inline constexpr std::string_view kAppTitle = "Kestrune LITE v4.0";
inline constexpr std::string_view kAppDate = "(1-May-97)";
inline constexpr std::string_view kCannotReadFile =
    "Kestrune cannot read the file.  Please use other Editor (e.g. Notepad) and copy the text to "
    "Clipboard.";

}  // namespace kestrune
