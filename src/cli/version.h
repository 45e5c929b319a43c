#pragma once

#include <cstdio>

#include "core/appinfo.h"

namespace kestrune::cli {

inline void PrintVersion()
{
    std::printf("kestrune-cli (%.*s %.*s)\n", static_cast<int>(kAppTitle.size()), kAppTitle.data(),
                static_cast<int>(kAppDate.size()), kAppDate.data());
}

}  // namespace kestrune::cli
