// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's modules (libkestrune_*.so): libraries that cost their load time only to the runs
// that need them, opened on first use.

namespace kestrune {

// The entry point of a module, opened for the life of the process from the program's own folder
// (a build), else from the library folder beside it (an installed copy); null when the module
// cannot be found or loaded. Each call opens it again: callers keep what it gives, once.
void* ModuleEntry(const char* module, const char* symbol);

}  // namespace kestrune
