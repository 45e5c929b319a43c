// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli print FILE --pdf OUT [--copies N]: returns the exit status. argc and argv are the
// program's own, which the print system's application object needs.
int RunPrint(const std::vector<std::string>& args, int& argc, char** argv);

inline constexpr const char* kPrintUsage = "usage: kestrune-cli print FILE --pdf OUT [--copies N]";

}  // namespace kestrune::cli
