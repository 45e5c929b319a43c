// The summary of a table of responses: dates, answers (merged choices counted once each), empty
// cells, columns of numbers with and without decimals, a subset of the rows, periods.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "extract/extractreader.h"
#include "summary/summary.h"

using kestrune::ColumnSummary;
using kestrune::CountsPer;
using kestrune::DateOrder;
using kestrune::DayText;
using kestrune::ExtractTable;
using kestrune::Period;
using kestrune::PeriodFor;
using kestrune::ReadDate;
using kestrune::ReadExtractBytes;
using kestrune::SummariseTable;
using kestrune::TableSummary;

namespace {

// Six responses counted by hand below.
constexpr const char* kResponses =
    "\"12/1/2026\",\"red ; blue\",\"M\",\"5\",\"10\",\"nice\"\r\n"
    "\"12/1/2026\",\"red\",\"L\",\"4\",\"12.5\",\"\"\r\n"
    "\"12/3/2026\",\"blue ; green ; blue\",\"M\",\"5\",\"7\",\"  \"\r\n"
    "\"12/15/2026\",\"red\",\"\",\"3\",\"0.5\",\"nice\"\r\n"
    "\"not a date\",\"\",\"S\",\"5\",\"20\",\"ok\"\r\n"
    "\"12/3/2026\"\r\n";

const std::vector<std::string> kHeadings = {"Date", "Colour", "Size", "Rating", "Price", "Comment"};

using Top = std::vector<std::pair<std::string, std::size_t>>;

Top TopOf(const ColumnSummary& column)
{
    Top top;
    for (const auto& v : column.top)
        top.emplace_back(v.value, v.count);
    return top;
}

TableSummary SummaryOf(const ExtractTable& table, const std::vector<std::uint32_t>* subset = nullptr)
{
    return SummariseTable(table, kHeadings, subset, {DateOrder::DayMonthYear});
}

TEST(Summary, FiguresOfASmallTableCountedByHand)
{
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes(kResponses, table).ok());
    const TableSummary s = SummaryOf(table);
    EXPECT_EQ(s.responses, 6u);
    // 12/15 says month first, over the day-first hint.
    EXPECT_EQ(s.dateColumn, 0);
    ASSERT_EQ(s.perDay.size(), 3u);
    EXPECT_EQ(DayText(s.perDay[0].day), "2026-12-01");
    EXPECT_EQ(s.perDay[0].count, 2u);
    EXPECT_EQ(DayText(s.perDay[1].day), "2026-12-03");
    EXPECT_EQ(s.perDay[1].count, 2u);
    EXPECT_EQ(DayText(s.perDay[2].day), "2026-12-15");
    EXPECT_EQ(s.perDay[2].count, 1u);
    EXPECT_EQ(s.undated, 1u);

    ASSERT_EQ(s.columns.size(), 6u);
    const ColumnSummary& date = s.columns[0];
    EXPECT_EQ(date.filled, 6u);
    EXPECT_EQ(date.distinct, 4u);
    EXPECT_EQ(TopOf(date), (Top{{"12/1/2026", 2}, {"12/3/2026", 2}, {"12/15/2026", 1}, {"not a date", 1}}));
    EXPECT_FALSE(date.numbers);

    // Merged choices count once each; the empty cell is not filled.
    const ColumnSummary& colour = s.columns[1];
    EXPECT_EQ(colour.heading, "Colour");
    EXPECT_EQ(colour.filled, 4u);
    EXPECT_EQ(colour.distinct, 3u);
    EXPECT_EQ(colour.answers, 6u);
    EXPECT_EQ(TopOf(colour), (Top{{"red", 3}, {"blue", 2}, {"green", 1}}));
    EXPECT_TRUE(colour.fewValues);
    EXPECT_FALSE(colour.numbers);

    const ColumnSummary& size = s.columns[2];
    EXPECT_EQ(size.filled, 4u);
    EXPECT_EQ(size.distinct, 3u);
    EXPECT_EQ(TopOf(size), (Top{{"M", 2}, {"L", 1}, {"S", 1}}));

    // Whole numbers: one bar per value.
    const ColumnSummary& rating = s.columns[3];
    EXPECT_EQ(rating.filled, 5u);
    ASSERT_TRUE(rating.numbers);
    EXPECT_EQ(rating.numbers->count, 5u);
    EXPECT_TRUE(rating.numbers->integers);
    EXPECT_EQ(rating.numbers->min, 3);
    EXPECT_EQ(rating.numbers->max, 5);
    EXPECT_DOUBLE_EQ(rating.numbers->mean, 4.4);
    EXPECT_EQ(rating.numbers->median, 5);
    ASSERT_EQ(rating.numbers->bins.size(), 3u);
    EXPECT_EQ(rating.numbers->bins[0].from, 3);
    EXPECT_EQ(rating.numbers->bins[0].count, 1u);
    EXPECT_EQ(rating.numbers->bins[1].count, 1u);
    EXPECT_EQ(rating.numbers->bins[2].from, 5);
    EXPECT_EQ(rating.numbers->bins[2].count, 3u);
    EXPECT_EQ(TopOf(rating), (Top{{"5", 3}, {"3", 1}, {"4", 1}}));
    EXPECT_TRUE(rating.fewValues);

    // Numbers with decimals: bins of a round width, the largest value in the last.
    const ColumnSummary& price = s.columns[4];
    ASSERT_TRUE(price.numbers);
    EXPECT_FALSE(price.numbers->integers);
    EXPECT_EQ(price.numbers->min, 0.5);
    EXPECT_EQ(price.numbers->max, 20);
    EXPECT_EQ(price.numbers->mean, 10);
    EXPECT_EQ(price.numbers->median, 10);
    const auto& bins = price.numbers->bins;
    ASSERT_EQ(bins.size(), 10u);
    EXPECT_EQ(bins.front().from, 0);
    EXPECT_EQ(bins.back().to, 20);
    std::size_t binned = 0;
    for (const auto& b : bins) {
        EXPECT_EQ(b.to - b.from, 2);
        binned += b.count;
    }
    EXPECT_EQ(binned, 5u);
    EXPECT_EQ(bins[0].count, 1u);  // 0.5
    EXPECT_EQ(bins[3].count, 1u);  // 7
    EXPECT_EQ(bins[9].count, 1u);  // 20
    EXPECT_FALSE(price.fewValues);  // no answer given twice

    // Spaces alone are no answer.
    const ColumnSummary& comment = s.columns[5];
    EXPECT_EQ(comment.filled, 3u);
    EXPECT_EQ(comment.distinct, 2u);
    EXPECT_EQ(TopOf(comment), (Top{{"nice", 2}, {"ok", 1}}));
}

TEST(Summary, ASubsetOfTheRows)
{
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes(kResponses, table).ok());
    const std::vector<std::uint32_t> shown = {1, 3, 4};
    const TableSummary s = SummaryOf(table, &shown);
    EXPECT_EQ(s.responses, 3u);
    EXPECT_EQ(s.undated, 1u);
    ASSERT_EQ(s.perDay.size(), 2u);
    EXPECT_EQ(TopOf(s.columns[1]), (Top{{"red", 2}}));
    ASSERT_TRUE(s.columns[3].numbers);
    EXPECT_EQ(s.columns[3].numbers->median, 4);
    // An even count: the mean of the middle two.
    ASSERT_TRUE(s.columns[4].numbers);
    EXPECT_EQ(s.columns[4].numbers->median, 12.5);
}

TEST(Summary, TheTenMostFrequentOfMany)
{
    // Answer k (a..l) given k + 1 times, in a scattered order; "x" and "y" tie with "a".
    std::string bytes;
    for (int round = 0; round < 12; ++round)
        for (int k = 11; k >= round; --k)
            bytes += "\"" + std::string(1, static_cast<char>('a' + k)) + "\"\r\n";
    bytes += "\"y\"\r\n\"x\"\r\n";
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes(bytes, table).ok());
    const TableSummary s = SummariseTable(table, {"Letter"}, nullptr);
    EXPECT_EQ(s.columns[0].distinct, 14u);
    EXPECT_EQ(TopOf(s.columns[0]), (Top{{"l", 12}, {"k", 11}, {"j", 10}, {"i", 9}, {"h", 8}, {"g", 7}, {"f", 6},
                                        {"e", 5}, {"d", 4}, {"c", 3}}));
    EXPECT_TRUE(s.columns[0].fewValues);
}

TEST(Summary, NoDatesNoRowsAndStopping)
{
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes("\"a\",\"1\"\r\n\"b\",\"007\"\r\n\"a\",\"x\"\r\n", table).ok());
    TableSummary s = SummariseTable(table, {"Name", "Code"}, nullptr);
    EXPECT_EQ(s.dateColumn, -1);
    EXPECT_TRUE(s.perDay.empty());
    EXPECT_EQ(s.columns[0].distinct, 2u);
    // A leading zero makes a code, and one non-number in three is too many for a column of numbers.
    EXPECT_FALSE(s.columns[1].numbers);

    const std::vector<std::uint32_t> none;
    s = SummariseTable(table, {"Name", "Code"}, &none);
    EXPECT_EQ(s.responses, 0u);
    EXPECT_EQ(s.columns[0].filled, 0u);
    EXPECT_TRUE(s.columns[0].top.empty());
    EXPECT_FALSE(s.columns[1].numbers);

    std::atomic<bool> stop{true};
    s = SummariseTable(table, {"Name", "Code"}, nullptr, {}, &stop);
    EXPECT_TRUE(s.columns.empty());
}

TEST(Summary, DateColumnFoundByItsCellsOrItsHeading)
{
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes("\"x\",\"Tue, 1 Dec 2026 10:00:00 +0000\"\r\n"
                                 "\"y\",\"Wed, 2 Dec 2026 09:00:00 -0500\"\r\n",
                                 table)
                    .ok());
    TableSummary s = SummariseTable(table, {"Name", "Field 2"}, nullptr);
    EXPECT_EQ(s.dateColumn, 1);
    ASSERT_EQ(s.perDay.size(), 2u);
    EXPECT_EQ(DayText(s.perDay[1].day), "2026-12-02");
    // A column headed Received is taken even when others come first.
    s = SummariseTable(table, {"Received", "Field 2"}, nullptr);
    EXPECT_EQ(s.dateColumn, 0);
    EXPECT_TRUE(s.perDay.empty());
    EXPECT_EQ(s.undated, 2u);
}

TEST(Summary, DatesItReads)
{
    const struct {
        const char* text;
        DateOrder order;
        const char* day;  // nullptr: not a date
    } cases[] = {
        {"12/1/2026", DateOrder::MonthDayYear, "2026-12-01"},
        {"12/1/2026", DateOrder::DayMonthYear, "2026-01-12"},
        {"1/12/26", DateOrder::DayMonthYear, "2026-12-01"},
        {"01.12.2026", DateOrder::DayMonthYear, "2026-12-01"},
        {"2026-12-01", DateOrder::DayMonthYear, "2026-12-01"},
        {"2026-12-01T10:00:00Z", DateOrder::MonthDayYear, "2026-12-01"},
        {" 2026-12-01 10:00 ", DateOrder::MonthDayYear, "2026-12-01"},
        {"Tue, 1 Dec 2026 10:00:00 +0000", DateOrder::MonthDayYear, "2026-12-01"},
        {"1 Dec 2026 10:00:00 +0000", DateOrder::MonthDayYear, "2026-12-01"},
        {"29 Feb 2028 00:00 GMT", DateOrder::MonthDayYear, "2028-02-29"},
        {"29 Feb 2027 00:00 GMT", DateOrder::MonthDayYear, nullptr},
        {"13/13/2026", DateOrder::MonthDayYear, nullptr},
        {"12/1", DateOrder::MonthDayYear, nullptr},
        {"12/1/2026x", DateOrder::MonthDayYear, nullptr},
        {"1/2/3", DateOrder::MonthDayYear, nullptr},
        {"2026", DateOrder::MonthDayYear, nullptr},
        {"red", DateOrder::MonthDayYear, nullptr},
        {"", DateOrder::MonthDayYear, nullptr},
    };
    for (const auto& c : cases) {
        const auto day = ReadDate(c.text, c.order);
        if (!c.day) {
            EXPECT_FALSE(day) << c.text;
        } else {
            ASSERT_TRUE(day) << c.text;
            EXPECT_EQ(DayText(*day), c.day) << c.text;
        }
    }
}

TEST(Summary, PeriodsByTheSpan)
{
    const auto day = [](const char* text) { return *ReadDate(text, DateOrder::MonthDayYear); };
    std::vector<kestrune::DayCount> days = {{day("2026-12-01"), 2}, {day("2026-12-03"), 1}};
    EXPECT_EQ(PeriodFor(days), Period::Day);
    auto perDay = CountsPer(days, Period::Day);
    ASSERT_EQ(perDay.size(), 3u);  // the empty day between is a bar of 0
    EXPECT_EQ(perDay[1].count, 0u);

    days.push_back({day("2027-04-10"), 4});
    EXPECT_EQ(PeriodFor(days), Period::Week);
    const auto weeks = CountsPer(days, Period::Week);
    EXPECT_EQ(DayText(weeks.front().day), "2026-11-30");  // the Monday before
    EXPECT_EQ(weeks.front().count, 3u);
    EXPECT_EQ(DayText(weeks.back().day), "2027-04-05");
    EXPECT_EQ(weeks.back().count, 4u);

    days.push_back({day("2029-01-31"), 1});
    EXPECT_EQ(PeriodFor(days), Period::Month);
    const auto months = CountsPer(days, Period::Month);
    EXPECT_EQ(DayText(months.front().day), "2026-12-01");
    EXPECT_EQ(months.front().count, 3u);
    EXPECT_EQ(months.size(), 26u);
    EXPECT_EQ(DayText(months.back().day), "2029-01-01");
}

}  // namespace
