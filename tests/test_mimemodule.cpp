// SPDX-License-Identifier: GPL-3.0-or-later
// The mail module and the GLib it brings into the process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input/mimemodule.h"

namespace kestrune {
namespace {

// GLib 2.74's slice allocator shares a lock between threads for every small object GMime makes;
// decoding a mailbox on all cores waited there. GLib reads G_SLICE once, as it loads, so the
// module sets it before bringing GLib in, wherever GLib comes only with the module (this test
// program, as kestrune-cli). (GLib's g_slice_get_config does not report the variable's choice.)
TEST(MimeModule, GLibIsToldToAllocateWithMallocBeforeItLoads)
{
    const char* before = std::getenv("G_SLICE");
    const std::string chosen = before ? before : "";
    ASSERT_NE(LoadMimeDecoder(), nullptr);
    void* glib = ::dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(glib, nullptr) << "the module brought no GLib";
    ::dlclose(glib);
    const char* now = std::getenv("G_SLICE");
    ASSERT_NE(now, nullptr);
    // A choice made by whoever started the program stands.
    EXPECT_EQ(std::string(now), before ? chosen : std::string("always-malloc"));
}

}  // namespace
}  // namespace kestrune
