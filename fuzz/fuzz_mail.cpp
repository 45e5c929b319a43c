// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry point; the property checks live in checks_mail.cpp.
#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrune::fuzz::CheckMail(data, size);
    return 0;
}
