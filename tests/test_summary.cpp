// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a table of responses: dates, answers (merged choices counted once each), empty
// cells, columns of numbers with and without decimals, a subset of the rows, periods.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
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
using kestrune::SummaryIndex;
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

    days.push_back({day("2041-07-04"), 2});
    EXPECT_EQ(PeriodFor(days), Period::Year);
    const auto years = CountsPer(days, Period::Year);
    ASSERT_EQ(years.size(), 16u);  // 2026 to 2041, the empty years bars of 0
    EXPECT_EQ(DayText(years.front().day), "2026-01-01");
    EXPECT_EQ(years.front().count, 3u);
    EXPECT_EQ(years[1].count, 4u);
    EXPECT_EQ(years[5].count, 0u);
    EXPECT_EQ(DayText(years.back().day), "2041-01-01");
    EXPECT_EQ(years.back().count, 2u);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The index: the summary of any subset counted from it is the one read from the cells.

namespace {

void ExpectSameSummary(const TableSummary& a, const TableSummary& b, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(a.responses, b.responses);
    EXPECT_EQ(a.dateColumn, b.dateColumn);
    EXPECT_EQ(a.undated, b.undated);
    ASSERT_EQ(a.perDay.size(), b.perDay.size());
    for (std::size_t i = 0; i < a.perDay.size(); ++i) {
        EXPECT_EQ(a.perDay[i].day, b.perDay[i].day);
        EXPECT_EQ(a.perDay[i].count, b.perDay[i].count);
    }
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (std::size_t k = 0; k < a.columns.size(); ++k) {
        SCOPED_TRACE("column " + std::to_string(k));
        const ColumnSummary &x = a.columns[k], &y = b.columns[k];
        EXPECT_EQ(x.heading, y.heading);
        EXPECT_EQ(x.filled, y.filled);
        EXPECT_EQ(x.distinct, y.distinct);
        EXPECT_EQ(x.answers, y.answers);
        EXPECT_EQ(TopOf(x), TopOf(y));
        EXPECT_EQ(x.fewValues, y.fewValues);
        ASSERT_EQ(x.numbers.has_value(), y.numbers.has_value());
        if (!x.numbers)
            continue;
        // Exactly: the same numbers added in the same order.
        EXPECT_EQ(x.numbers->count, y.numbers->count);
        EXPECT_EQ(x.numbers->integers, y.numbers->integers);
        EXPECT_EQ(x.numbers->min, y.numbers->min);
        EXPECT_EQ(x.numbers->max, y.numbers->max);
        EXPECT_EQ(x.numbers->mean, y.numbers->mean);
        EXPECT_EQ(x.numbers->median, y.numbers->median);
        ASSERT_EQ(x.numbers->bins.size(), y.numbers->bins.size());
        for (std::size_t i = 0; i < x.numbers->bins.size(); ++i) {
            EXPECT_EQ(x.numbers->bins[i].from, y.numbers->bins[i].from);
            EXPECT_EQ(x.numbers->bins[i].to, y.numbers->bins[i].to);
            EXPECT_EQ(x.numbers->bins[i].count, y.numbers->bins[i].count);
        }
    }
}

using Rows = std::vector<std::uint32_t>;

struct IndexCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> headings;
    DateOrder order;
    std::vector<Rows> subsets;  // besides every row
};

std::vector<IndexCase> IndexCases()
{
    return {
        {"the six responses counted by hand", kResponses, kHeadings, DateOrder::DayMonthYear,
         {{1, 3, 4}, {0, 2}, {5}, {}, {5, 3, 1, 0}, {2, 2, 4}}},
        // Merged choices: repeated, empty between separators, only separators; plain cells
        // before the first merged one that are also choices of later ones.
        {"merged choices",
         "\"red\"\r\n\"blue\"\r\n\"red ; blue ; red\"\r\n\" ; \"\r\n\"green ;  ; red\"\r\n\"  \"\r\n"
         "\"blue ; \"\r\n\"red ; red\"\r\n\"\"\r\n\"green\"\r\n",
         {"Colour"}, DateOrder::MonthDayYear, {{0, 1}, {2, 7}, {3, 5, 8}, {4, 6, 9}, {0, 2, 4, 6, 8}}},
        // Numbers: whole and with decimals, signs, a code with a leading zero, and a text that
        // tips the column out of numbers only where few rows are shown.
        {"numbers",
         "\"5\",\"1.5\"\r\n\"-0\",\"2\"\r\n\"+7\",\"2.25\"\r\n\"007\",\"10\"\r\n\"12\",\"x\"\r\n\"3\",\"4\"\r\n"
         "\"3\",\"\"\r\n\"40\",\"4\"\r\n\"0\",\"-3.5\"\r\n\"9\",\"8\"\r\n\"11\",\"16\"\r\n\"2\",\"3\"\r\n"
         "\"1\",\"5\"\r\n\"6\",\"6\"\r\n\"8\",\"7\"\r\n\"10\",\"9\"\r\n\"13\",\"10\"\r\n\"14\",\"11\"\r\n"
         "\"15\",\"12\"\r\n\"16\",\"13\"\r\n\"17\",\"14\"\r\n",
         {"Count", "Amount"}, DateOrder::MonthDayYear, {{0, 1, 2}, {3, 4, 5}, {4, 6}, {1, 8}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}}},
        // Dates without a heading that says so: the second column reads as dates only where the
        // row with "soon" is not shown; a first part over 12 says day first only in row 3.
        {"dates found by their cells",
         "\"a\",\"1/2/2026\",\"x\"\r\n\"b\",\"2/3/2026\",\"y\"\r\n\"c\",\"soon\",\"z\"\r\n\"d\",\"13/2/2026\",\"w\"\r\n"
         "\"e\",\"2026-03-01\",\"v\"\r\n\"f\",\"Tue, 1 Dec 2026 10:00:00 +0000\",\"u\"\r\n\"g\",\"\"\r\n\"h\"\r\n",
         {"Name", "When", "Note"}, DateOrder::MonthDayYear, {{0, 1}, {0, 1, 3}, {3, 4, 5}, {6, 7}, {2}, {0, 1, 4, 5, 6, 7}}},
        // Short rows, rows wider than the headings, a heading that names the date column.
        {"short and wide rows",
         "\"1/5/2026\",\"a\",\"1\",\"extra\"\r\n\"1/6/2026\"\r\n\"\",\"b\"\r\n\"1/5/2026\",\"a ; b\",\"2\",\"more\",\"x\"\r\n"
         "\"nope\",\"c\",\"3\"\r\n",
         {"Received", "Pick", "N"}, DateOrder::DayMonthYear, {{1, 2}, {0, 3}, {4}, {0, 1, 2, 3}}},
    };
}

}  // namespace

TEST(SummaryIndex, AnySubsetCountedFromTheIndexAsFromTheCells)
{
    for (const IndexCase& c : IndexCases()) {
        SCOPED_TRACE(c.name);
        ExtractTable table;
        ASSERT_TRUE(ReadExtractBytes(c.bytes, table).ok());
        const std::unique_ptr<SummaryIndex> index = SummaryIndex::Of(table, c.headings);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->rows(), table.rowCount());
        ExpectSameSummary(index->Summarise(nullptr, {c.order}), SummariseTable(table, c.headings, nullptr, {c.order}), "every row");
        for (const Rows& subset : c.subsets) {
            std::string rows;
            for (const std::uint32_t r : subset) {
                ASSERT_LT(r, table.rowCount()) << "a row the case does not have";
                rows += std::to_string(r) + ' ';
            }
            ExpectSameSummary(index->Summarise(&subset, {c.order}), SummariseTable(table, c.headings, &subset, {c.order}),
                              "rows " + rows);
        }
    }
}

TEST(SummaryIndex, ManyRowsOnSeveralThreadsAndStopping)
{
    // Enough rows for the columns to be shared among threads; a subset of every third row.
    std::string bytes;
    const char* colours[] = {"red", "blue ; red", "green", "", "blue"};
    for (int r = 0; r < 30000; ++r) {
        bytes += "\"" + std::to_string(1 + r % 12) + "/" + std::to_string(1 + r % 28) + "/2026\",\"";
        bytes += colours[r % 5];
        bytes += "\",\"" + std::to_string(r % 97) + (r % 10 == 0 ? ".5" : "") + "\",\"u" + std::to_string(r) + "@example.org\"\r\n";
    }
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes(bytes, table).ok());
    const std::vector<std::string> headings = {"Date", "Colour", "Amount", "Mail"};
    const std::unique_ptr<SummaryIndex> index = SummaryIndex::Of(table, headings);
    ASSERT_TRUE(index);
    EXPECT_GT(index->bytes(), 30000u * 4 * 4);
    ExpectSameSummary(index->Summarise(nullptr), SummariseTable(table, headings, nullptr), "every row");
    Rows third;
    for (std::uint32_t r = 0; r < 30000; r += 3)
        third.push_back(r);
    ExpectSameSummary(index->Summarise(&third), SummariseTable(table, headings, &third), "every third row");

    std::atomic<bool> stop{true};
    EXPECT_FALSE(SummaryIndex::Of(table, headings, &stop));
    EXPECT_TRUE(index->Summarise(&third, {}, &stop).columns.empty());
}

// A slice of the columns at a time (how kestrune-cli summarises a very wide table) gives each
// column, the responses and their dates as the whole does.
TEST(Summary, ASliceOfTheColumnsAtATime)
{
    for (const IndexCase& c : IndexCases()) {
        SCOPED_TRACE(c.name);
        ExtractTable table;
        ASSERT_TRUE(ReadExtractBytes(c.bytes, table).ok());
        const TableSummary whole = SummariseTable(table, c.headings, nullptr, {c.order});
        for (std::size_t width : {std::size_t(1), std::size_t(2)}) {
            TableSummary joined;
            for (std::size_t first = 0; first < c.headings.size(); first += width) {
                kestrune::SummaryOptions options{c.order};
                options.firstColumn = first;
                options.columnCount = width;
                TableSummary slice = SummariseTable(table, c.headings, nullptr, options);
                EXPECT_LE(slice.columns.size(), width);
                if (first == 0)
                    joined = slice;
                else
                    joined.columns.insert(joined.columns.end(), slice.columns.begin(), slice.columns.end());
                ExpectSameSummary(TableSummary{slice.responses, slice.dateColumn, slice.perDay, slice.undated, {}},
                                  TableSummary{whole.responses, whole.dateColumn, whole.perDay, whole.undated, {}},
                                  "slice from " + std::to_string(first));
            }
            ExpectSameSummary(joined, whole, "slices of " + std::to_string(width));
        }
    }
}
