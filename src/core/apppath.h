#pragma once
// Where the program keeps its configuration file and export files.

#include <string>
#include <string_view>

namespace kestrune {

// A folder path ending in exactly one "/"; the root folder stays "/".
std::string WithTrailingSlash(std::string_view folder);

// The folder of the running program file.
std::string ProgramFolder();

// The per-user data folder, $XDG_DATA_HOME/kestrune or ~/.local/share/kestrune (what Qt's
// AppDataLocation gives for an application named "kestrune").
std::string UserDataFolder();

// AppPath: KESTRUNE_HOME when set; else the program folder when it is writable; else the per-user
// data folder, created here. Always ends in exactly one "/".
std::string ResolveAppPath();

// IniFile and the help file: AppPath, the desktop program's base name, and the extension.
inline constexpr std::string_view kProgramBaseName = "kestrune";
std::string IniFileFor(std::string_view appPath);
std::string HelpFileFor(std::string_view appPath);

// The help file of a program in programFolder: beside it, or where an installed copy keeps it
// (../share/kestrune/). The first of the two when neither exists.
std::string FindHelpFile(std::string_view programFolder);

}  // namespace kestrune
