// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli parse ...: returns the exit status. argv is the program's own command line.
int RunParse(const std::vector<std::string>& args, char** argv);

inline constexpr const char* kParseUsage =
    "usage: kestrune-cli parse [--ini PATH] [--end-tag TEXT] [--label-end TEXT] [--filler TEXT] "
    "[--start-field TEXT] [--date|--no-date] [--whole] [--listing] [--raw] [--export NAME | --route | --form NAME] [--allow-duplicates] [--summary] [FILE...]";

}  // namespace kestrune::cli
