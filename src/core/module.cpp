// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace kestrune {
namespace {

std::string ProgramFolder()
{
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

void* ModuleEntry(const char* module, const char* symbol)
{
    const std::string folder = ProgramFolder();
    for (const std::string& path : {folder + module, folder + "../" KESTRUNE_MODULE_SUBDIR "/" + module}) {
        // Opened for the life of the process: never closed.
        if (void* opened = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            if (void* entry = ::dlsym(opened, symbol))
                return entry;
    }
    return nullptr;
}

}  // namespace kestrune
