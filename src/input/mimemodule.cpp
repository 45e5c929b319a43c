#include "input/mimemodule.h"

#include <dlfcn.h>
#include <stdlib.h>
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

// GLib 2.74's slice allocator (the one Debian 12 has) takes a lock shared by every thread for
// each of GMime's many small objects, so a mailbox decoded on all cores spent most of its extra
// processor time waiting there; GLib reads its choice of allocator once, as it is loaded, so it
// is made before the module brings GLib in. Not when GLib is in the process already (the window's
// Qt has it), nor over a choice the user made; GLib 2.76 and later take malloc always.
void PreferMallocToSlices()
{
    if (void* glib = ::dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(glib);
        return;
    }
    ::setenv("G_SLICE", "always-malloc", 0);
}

MimeDecoder Open()
{
    PreferMallocToSlices();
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
