// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/qt_twin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/apppath.h"

namespace kestrune::cli {

int RunInQtTwin(char** argv)
{
    // Beside kestrune-cli in a build tree; installed, in the program's own library folder, off the PATH.
    std::string twin = ProgramFolder() + "kestrune-cli-qt";
    if (::access(twin.c_str(), X_OK) != 0)
        twin = ProgramFolder() + "../" KESTRUNE_PRIVATE_SUBDIR "/kestrune-cli-qt";
    argv[0] = const_cast<char*>(twin.c_str());
    ::execv(twin.c_str(), argv);
    std::fprintf(stderr, "kestrune-cli: cannot start %s: %s\n", twin.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace kestrune::cli
