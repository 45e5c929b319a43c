// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps its configuration file and export files.

#include <string>
#include <string_view>

namespace kestrune {

// A folder path ending in exactly one "/"; the root folder stays "/".
std::string WithTrailingSlash(std::string_view folder);

// The folder of the running program file.
std::string ProgramFolder();

// $HOME when it is an absolute path, else the user's home from the password database, else
// "/nonexistent": never a folder shared with other users.
std::string HomeFolder();

// Whether programFolder is the bin/ folder of a build tree (CMakeCache.txt above it), not an
// installed copy.
bool IsBuildTree(std::string_view programFolder);

// The per-user data folder, $XDG_DATA_HOME/kestrune or ~/.local/share/kestrune (what Qt's
// AppDataLocation gives for an application named "kestrune").
std::string UserDataFolder();

// The per-user configuration folder, $XDG_CONFIG_HOME/kestrune or ~/.config/kestrune.
std::string UserConfigFolder();

// Where a run keeps its files: AppPath, the folder of export files, their indexes and fetched
// mail (always ending in exactly one "/"), and IniFile, the configuration file.
struct AppPaths {
    std::string appPath;
    std::string iniFile;
};

// KESTRUNE_HOME when set, else programFolder when it is a build tree: both files there. Else an
// installed copy, whoever runs it: the per-user data folder and the configuration
// file in the per-user configuration folder, both created here; a configuration file that an
// older installed copy kept in the data folder is taken over once: moved, or copied when the two
// folders lie on different file systems.
AppPaths AppPathsFor(std::string_view programFolder);
// AppPathsFor(ProgramFolder()).
AppPaths ResolveAppPaths();

// The configuration file in a folder, and the help file: the folder, the desktop program's base
// name, and the extension.
inline constexpr std::string_view kProgramBaseName = "kestrune";
std::string IniFileFor(std::string_view appPath);
std::string HelpFileFor(std::string_view appPath);

// The help file of a program in programFolder: beside it, or where an installed copy keeps it
// (../share/kestrune/). The first of the two when neither exists.
std::string FindHelpFile(std::string_view programFolder);

}  // namespace kestrune
