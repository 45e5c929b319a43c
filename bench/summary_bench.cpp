// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a big extract file: all the rows read from the cells (SummariseTable); as the
// table window computes it, the index of every row with the summary of all of them, then from the
// index the rows three filters keep (those with "red" in any cell, a third of them; with "yes",
// two thirds; with "@", every row); best of 3 each.
// Run: build/bin/summary_bench FILE

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extractreader.h"
#include "summary/summary.h"

namespace {

template <typename Run>
double Best(Run&& run)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: summary_bench FILE\n", stderr);
        return 2;
    }
    kestrune::ExtractTable table;
    kestrune::ExtractReadHooks hooks;
    hooks.everyField = true;
    if (!kestrune::ReadExtractFile(argv[1], table, hooks).ok()) {
        std::fprintf(stderr, "summary_bench: %s: could not be read whole\n", argv[1]);
        return 1;
    }
    kestrune::Headings names;
    kestrune::ReadHeadings(kestrune::HeaderFilePath(argv[1]), names);
    std::vector<std::string> headings;
    for (std::size_t k = 0; k < table.columnCount(); ++k)
        headings.push_back(kestrune::ColumnHeading(names, k));

    kestrune::TableSummary summary;
    const double all = Best([&] { summary = kestrune::SummariseTable(table, headings, nullptr); });
    const std::size_t days = summary.perDay.size();

    auto keptBy = [&](std::string_view text) {
        std::vector<std::uint32_t> kept;
        std::vector<std::string_view> cells;
        for (std::size_t r = 0; r < table.rowCount(); ++r) {
            table.cells(r, cells);
            if (std::any_of(cells.begin(), cells.end(), [&](std::string_view c) { return c.find(text) != std::string_view::npos; }))
                kept.push_back(static_cast<std::uint32_t>(r));
        }
        return kept;
    };
    const std::vector<std::uint32_t> kept = keptBy("red"), most = keptBy("yes"), every = keptBy("@");
    const double filteredCells = Best([&] { summary = kestrune::SummariseTable(table, headings, &most); });
    std::unique_ptr<kestrune::SummaryIndex> index;
    const double indexed = Best([&] {
        index = kestrune::SummaryIndex::Of(table, headings);
        summary = index->Summarise(nullptr);
    });
    const double filtered = Best([&] { summary = index->Summarise(&kept); });
    const double mostly = Best([&] { summary = index->Summarise(&most); });
    const double everyRow = Best([&] { summary = index->Summarise(&every); });
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("rows=%zu columns=%zu days=%zu summary_s=%.3f cells_kept2_summary_s=%.3f index_and_summary_s=%.3f index_mb=%.1f\n"
                "kept=%zu filtered_summary_s=%.3f kept2=%zu filtered2_summary_s=%.3f kept3=%zu filtered3_summary_s=%.3f peak_kb=%ld\n",
                table.rowCount(), table.columnCount(), days, all, filteredCells, indexed, static_cast<double>(index->bytes()) / 1e6,
                kept.size(), filtered, most.size(), mostly, every.size(), everyRow, usage.ru_maxrss);
    return 0;
}
