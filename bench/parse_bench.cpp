// The parse engine on generated URL-encoded responses of 1, 10 and 100 MB, in memory.

#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK(BM_ParseUrlEncodedStreamed)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseUrlEncoded)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
