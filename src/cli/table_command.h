#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli table [--json] FILE: returns the exit status.
int RunTable(const std::vector<std::string>& args);

inline constexpr const char* kTableUsage = "usage: kestrune-cli table [--json | --csv | --xlsx OUT] FILE | --form NAME";

}  // namespace kestrune::cli
