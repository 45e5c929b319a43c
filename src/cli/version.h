// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cli/output.h"
#include "core/appinfo.h"

namespace kestrune::cli {

// NAME VERSION first, as the shell's tools say it; then the program's title and its licence.
inline void PrintVersion(Output& out)
{
    out.write("kestrune-cli " + std::string(kVersion) + "\n" + std::string(kAppTitle) + " " + std::string(kAppDate) +
              "\nLicense GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
}

}  // namespace kestrune::cli
