// Every input the fuzzers ever found a fault with, run through the same property checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "checks.h"
#include "test_support.h"

namespace {

void RunAll(const char* target, const std::function<void(const std::uint8_t*, std::size_t)>& check)
{
    const std::filesystem::path folder = std::filesystem::path(KESTRUNE_FUZZ_REGRESSIONS) / target;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string bytes = kestrune::test::ReadFile(entry.path().string());
        SCOPED_TRACE(entry.path().string());
        check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    ::testing::Test::RecordProperty("inputs", inputs);
}

}  // namespace

TEST(FuzzRegressions, Parser) { RunAll("parser", kestrune::fuzz::CheckParser); }
TEST(FuzzRegressions, Extract) { RunAll("extract", kestrune::fuzz::CheckExtract); }
TEST(FuzzRegressions, Profile) { RunAll("profile", kestrune::fuzz::CheckProfile); }
TEST(FuzzRegressions, WindowText) { RunAll("windowtext", kestrune::fuzz::CheckWindowText); }
TEST(FuzzRegressions, Mail) { RunAll("mail", kestrune::fuzz::CheckMail); }
