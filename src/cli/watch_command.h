// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli watch DIR --export NAME ...: returns the exit status. argv is the program's own
// command line.
int RunWatch(const std::vector<std::string>& args, char** argv);

inline constexpr const char* kWatchUsage =
    "usage: kestrune-cli watch [--ini PATH] [--start-field TEXT] [--allow-duplicates] "
    "(--export NAME | --route | --form NAME) DIR";

}  // namespace kestrune::cli
