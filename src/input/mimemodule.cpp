#include "input/mimemodule.h"

#include <mutex>

#include "core/module.h"

namespace kestrune {

MimeDecoder LoadMimeDecoder()
{
    static std::once_flag once;
    static MimeDecoder decoder = nullptr;
    std::call_once(once, [] { decoder = reinterpret_cast<MimeDecoder>(ModuleEntry(kMimeModule, "KestruneDecodeMime")); });
    return decoder;
}

}  // namespace kestrune
