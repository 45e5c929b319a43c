#pragma once

#include <string>

#include "cli/output.h"
#include "core/appinfo.h"

namespace kestrune::cli {

inline void PrintVersion(Output& out)
{
    out.write("kestrune-cli (" + std::string(kAppTitle) + " " + std::string(kAppDate) + ")\n");
}

}  // namespace kestrune::cli
