// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/mimemodule.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <mutex>

#include "core/module.h"

namespace kestrune {
namespace {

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

}  // namespace

void PrepareMimeDecoder()
{
    static std::once_flag once;
    std::call_once(once, PreferMallocToSlices);
}

MimeDecoder LoadMimeDecoder()
{
    static std::once_flag once;
    static MimeDecoder decoder = nullptr;
    std::call_once(once, [] {
        PrepareMimeDecoder();
        decoder = reinterpret_cast<MimeDecoder>(ModuleEntry(kMimeModule, "KestruneDecodeMime"));
    });
    return decoder;
}

}  // namespace kestrune
