// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kestrune::cli {

// kestrune-cli signin ACCOUNT: signs in to an account with OAuth2 and keeps the sign-in; returns
// the exit status. Built into kestrune-cli-qt only (the keyring), which kestrune-cli runs for it.
int RunSignin(const std::vector<std::string>& args, char** argv);

inline constexpr const char* kSigninUsage =
    "usage: kestrune-cli signin [--ini PATH] [--client-secret-file FILE] [--no-browser] [--wait SECONDS] ACCOUNT";

}  // namespace kestrune::cli
