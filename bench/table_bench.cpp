// SPDX-License-Identifier: GPL-3.0-or-later
// The table reader on a big extract file, used as the table window uses it (a progress call every
// few thousand rows): the load time and the peak memory of the process.
// Run: build/bin/table_bench FILE

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "extract/extractreader.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: table_bench FILE\n", stderr);
        return 2;
    }
    struct stat st {};
    if (::stat(argv[1], &st) != 0) {
        std::fprintf(stderr, "table_bench: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }

    kestrune::ExtractTable table;
    kestrune::ExtractReadHooks hooks;
    std::size_t turns = 0;
    hooks.progressRows = 4096;
    hooks.progress = [&turns](const kestrune::ExtractTable&) {
        ++turns;
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    const kestrune::ExtractReadResult result = kestrune::ReadExtractFile(argv[1], table, hooks);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!result.ok()) {
        std::fprintf(stderr, "table_bench: %s: could not be read whole\n", argv[1]);
        return 1;
    }

    // Every cell once, as a view scrolled from top to bottom would ask for them.
    std::size_t cellBytes = 0;
    std::vector<std::string_view> cells;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        table.cells(r, cells);
        for (const auto c : cells)
            cellBytes += c.size();
    }

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("rows=%zu columns=%zu cell_bytes=%zu progress_calls=%zu seconds=%.3f peak_kb=%ld file_bytes=%lld\n",
                table.rowCount(), table.columnCount(), cellBytes, turns, elapsed.count(), usage.ru_maxrss,
                static_cast<long long>(st.st_size));
    return 0;
}
