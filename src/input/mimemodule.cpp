#include "input/mimemodule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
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

MimeDecoder Open()
{
    const std::string folder = ProgramFolder();
    for (const std::string& path : {folder + kMimeModule, folder + "../" KESTRUNE_MIME_SUBDIR "/" + kMimeModule}) {
        // Opened for the life of the process: never closed.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            if (void* entry = ::dlsym(module, "KestruneDecodeMime"))
                return reinterpret_cast<MimeDecoder>(entry);
    }
    return nullptr;
}

}  // namespace

MimeDecoder LoadMimeDecoder()
{
    static std::once_flag once;
    static MimeDecoder decoder = nullptr;
    std::call_once(once, [] { decoder = Open(); });
    return decoder;
}

}  // namespace kestrune
