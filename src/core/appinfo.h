// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace kestrune {

inline constexpr std::string_view kAppTitle = "Kestrune LITE v4.0";
inline constexpr std::string_view kAppDate = "(1-May-97)";
// NAME VERSION, as the shell's tools say their version first.
inline constexpr std::string_view kVersion = KESTRUNE_VERSION;  // the project's version, from the build
// The reverse-DNS id of the desktop file, the AppStream metainfo and the window (the project's
// GitHub organisation); the files in data/ are named after it.
inline constexpr std::string_view kAppId = "io.github.kestrune.kestrune";
inline constexpr std::string_view kCannotReadFile =
    "Kestrune cannot read the file.  Please use other Editor (e.g. Notepad) and copy the text to "
    "Clipboard.";

}  // namespace kestrune
