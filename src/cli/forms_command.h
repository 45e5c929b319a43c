// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli forms [learn NAME FILE ...]: returns the exit status.
int RunForms(const std::vector<std::string>& args);

inline constexpr const char* kFormsUsage =
    "usage: kestrune-cli forms [--ini PATH]\n"
    "       kestrune-cli forms learn NAME FILE [--from TEXT] [--subject TEXT] [--export NAME] [--ini PATH]";

}  // namespace kestrune::cli
