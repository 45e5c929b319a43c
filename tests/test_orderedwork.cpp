// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/orderedwork.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

TEST(OrderedWork, HandsOverEveryItemInOrder)
{
    struct Case {
        std::size_t count;
        unsigned threads;
        std::size_t window;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{100, 0, 4}, Case{100, 1, 1}, Case{100, 3, 1}, Case{257, 3, 8}}) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads");
        OrderedWork<std::string> work(c.count, [](std::size_t i) { return std::to_string(i * i); }, c.threads,
                                      c.window);
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(work.take(), std::to_string(i * i));
    }
}

TEST(OrderedWork, AFailureReachesTheTakerAndNothingHangs)
{
    OrderedWork<int> work(
        100,
        [](std::size_t i) {
            if (i == 37)
                throw std::runtime_error("item 37");
            return static_cast<int>(i);
        },
        3, 4);
    std::size_t taken = 0;
    try {
        for (; taken < 100; ++taken)
            work.take();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 37");
    }
    EXPECT_LE(taken, 37u);
}

TEST(OrderedWork, StopsCleanlyWhenLeftEarly)
{
    OrderedWork<int> work(1000, [](std::size_t i) { return static_cast<int>(i); }, 3, 2);
    EXPECT_EQ(work.take(), 0);
}  // the workers, waiting for room, are told to stop and joined

}  // namespace
}  // namespace kestrune
