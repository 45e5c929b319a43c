// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/runtimedir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrune {

void PrepareRuntimeDir()
{
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
        return;
    const uid_t uid = ::getuid();
    const passwd* user = ::getpwuid(uid);
    const std::string dir = "/tmp/runtime-" + (user && user->pw_name ? std::string(user->pw_name) : std::to_string(uid));
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0777) == 0700)
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
}

}  // namespace kestrune
