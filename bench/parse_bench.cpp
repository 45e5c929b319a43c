// SPDX-License-Identifier: GPL-3.0-or-later
// The parse engine on generated URL-encoded responses of 1, 10 and 100 MB, in memory, and the
// starting field search at its worst.

#include <benchmark/benchmark.h>

#include <string>

#include "input/section.h"
#include "parse/parser.h"

namespace {

// The same shape as bench/gen_response.py: cycling labels, fillers and escapes in every value.
std::string MakeResponse(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + 64);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i > 0)
            text += '&';
        text += "field";
        text += std::to_string(i % 10);
        text += "=Some+value+%22quoted%22+number+";
        text += std::to_string(i);
        text += "%2C+with%20escapes";
    }
    return text;
}

void BM_ParseUrlEncoded(benchmark::State& state)
{
    const std::string response = MakeResponse(static_cast<std::size_t>(state.range(0)) << 20);
    kestrune::ParseSettings settings;
    for (auto _ : state) {
        auto outcome = kestrune::ParseSelection(response, settings, "");
        benchmark::DoNotOptimize(outcome.record.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(response.size()));
}

// As kestrune-cli does it: the record streamed out, the listing dropped.
void BM_ParseUrlEncodedStreamed(benchmark::State& state)
{
    const std::string response = MakeResponse(static_cast<std::size_t>(state.range(0)) << 20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        kestrune::ParseSettings settings;
        kestrune::TextOut listing([](std::string_view) {});
        kestrune::TextOut record([&bytes](std::string_view s) { bytes += s.size(); });
        kestrune::ParseSelectionTo(response, settings, "", {}, listing, record);
    }
    benchmark::DoNotOptimize(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(response.size()));
}

// A 10,000-character starting field label in 10 MB of text that matches it almost everywhere:
// arg 0 has the label's odd character last (the worst case of a search that compares from the
// front), arg 1 first (the worst of Boyer-Moore-Horspool, which compares from the back).
void BM_StartFieldSearchWorstCase(benchmark::State& state)
{
    const std::string text = std::string(std::size_t(10) << 20, 'a') + "b";
    const std::string run(9999, 'a');
    const std::string label = state.range(0) == 0 ? run + "c" : "c" + run;
    for (auto _ : state) {
        const auto at = kestrune::FindStartField(text, label);
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_StartFieldSearchWorstCase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUrlEncodedStreamed)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseUrlEncoded)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
