// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a batch of small files with few system calls, where the kernel offers a way (io_uring).
// The build picks the implementation; without one, Create() gives nothing and every file is read
// the ordinary way.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fileio.h"

namespace kestrune {

class BatchReader {
public:
    static constexpr std::size_t kMostFiles = 32;   // files one read() takes
    static constexpr std::size_t kSmallFile = std::size_t(64) << 10;  // larger ones are left over

    // A reader ready for batches, or nothing where this machine offers no batched way.
    static std::unique_ptr<BatchReader> Create();
    virtual ~BatchReader() = default;

    // Whether it may take another batch (a failed one gives it up).
    virtual bool ok() const = 0;

    // Reads the named files (at most kMostFiles): out[i] is filled for each regular file read
    // whole, to its end. Any other file (a pipe or device, whose ordinary open waits for a writer
    // and whose bytes can be read only once; a large file; any failure) is left for the ordinary
    // reader.
    virtual void read(const std::vector<const std::string*>& paths, std::vector<std::optional<FileReadResult>>& out) = 0;
};

}  // namespace kestrune
