// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/batchreader.h"

// Without io_uring there is no batched way: every file goes to the ordinary reader.

namespace kestrune {

std::unique_ptr<BatchReader> BatchReader::Create()
{
    return nullptr;
}

}  // namespace kestrune
