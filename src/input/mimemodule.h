// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIME decoder (GMime) lives in a module of its own, libkestrune_mime.so, which the engine opens
// the first time a message needs it; see mimedecode.cpp for why.

#include <string_view>

namespace kestrune {

struct MessageText;

inline constexpr const char* kMimeModule = "libkestrune_mime.so";

using MimeDecoder = void (*)(std::string_view bytes, std::string_view startField, std::string_view labelEnd,
                             MessageText& out);

// The module's decoder, opened once whatever the number of threads asking: from the program's own
// folder (a build), else from the library folder beside it (an installed copy). Nothing when the
// module cannot be found or loaded.
MimeDecoder LoadMimeDecoder();

// Makes GLib's choice of allocator ready for the module (the environment it reads), without
// loading anything. The environment is no place to write to while other threads may read it, so
// a program calls this at its start, before its threads; LoadMimeDecoder does it otherwise.
void PrepareMimeDecoder();

}  // namespace kestrune

// The module's one entry point: the message (without an mbox "From " line) decoded into out.
extern "C" void KestruneDecodeMime(std::string_view bytes, std::string_view startField, std::string_view labelEnd,
                                   kestrune::MessageText& out);
