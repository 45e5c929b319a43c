// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry point; the property checks live in checks.cpp.
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrune::fuzz::CheckProfile(data, size);
    return 0;
}
