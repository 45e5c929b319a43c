// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli fetch ACCOUNT ...: returns the exit status. Built into kestrune-cli-qt only, which
// kestrune-cli runs for it.
int RunFetch(const std::vector<std::string>& args, char** argv);

inline constexpr const char* kFetchUsage =
    "usage: kestrune-cli fetch [--ini PATH] [--export NAME | --route | --form NAME] [--watch] [--every MINUTES] "
    "[--password-file FILE] [--trust-key KEY] [--deadline SECONDS] [--max-message MB] [--start-field TEXT] "
    "[--allow-duplicates] ACCOUNT";

}  // namespace kestrune::cli
