// The summary of a big extract file as the table window computes it: all the rows, then the rows
// two filters keep (those with "red" in any cell, a third of them; with "yes", two thirds), best of 3.
// Run: build/bin/summary_bench FILE

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    const std::vector<std::uint32_t> kept = keptBy("red"), most = keptBy("yes");
    const double filtered = Best([&] { summary = kestrune::SummariseTable(table, headings, &kept); });
    const double mostly = Best([&] { summary = kestrune::SummariseTable(table, headings, &most); });
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("rows=%zu columns=%zu days=%zu summary_s=%.3f kept=%zu filtered_summary_s=%.3f kept2=%zu "
                "filtered2_summary_s=%.3f peak_kb=%ld\n",
                table.rowCount(), table.columnCount(), days, all, kept.size(), filtered, most.size(), mostly, usage.ru_maxrss);
    return 0;
}
