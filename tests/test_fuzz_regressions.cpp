// SPDX-License-Identifier: GPL-3.0-or-later
// Every input the fuzzers ever found a fault with, run through the same property checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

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

// The parser's properties over responses made of the pieces that broke it once, settings and all
// drawn from a fixed seed: non-ASCII labels, end tags and label ends of several bytes (or bytes
// that are no UTF-8), escapes beside UTF-8, byte-order marks, signature lines, empty lines.
TEST(FuzzRegressions, ParserOnResponsesOfKnownPieces)
{
    std::mt19937 rng(20261218);
    const std::string pieces[] = {"a=", "m=", "\xC3\x89t\xC3\xA9=", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9=",
                                  "x", "1", "caf\xC3\xA9", "%E9", "%C3%A9", "%C3", "+", "&", "=", ":", "\r\n", "\n",
                                  "\r", "\r\n\r\n", "--", "\r\n--\r\n", "\r\n-- \r\n", "\xEF\xBB\xBF", "\xC2\xA7",
                                  "\xE2\x86\x92", "\xE9", "%0D%0A", "\"", " ", "\t", "!\r\n"};
    for (int round = 0; round < 4000; ++round) {
        std::string input;
        for (int i = 0; i < 4; ++i)  // EndTag, LabelEnd, Filler, date: see CheckParser
            input += static_cast<char>(rng() % 3 == 0 ? rng() % 256 : rng() % 8);
        if (rng() % 2)
            input[1] = static_cast<char>(120 + rng() % 8);  // a label end of several bytes
        for (int i = static_cast<int>(rng() % 24); i > 0; --i)
            input += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(input);
        kestrune::fuzz::CheckParser(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
}
