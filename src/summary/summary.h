// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A summary of a table of responses: how many, when they came (per day, week or month), and for
// each column how many filled it, how many distinct answers it holds, its most frequent answers
// and, for a column of numbers, its figures and a histogram. Works on any rows given as cells
// (an extract file's, a form's data), whole or a subset of them (the rows a filter keeps), in
// one pass over the cells with hash tables of views into them: nothing is copied but the figures.
// An extract table can be indexed once (SummaryIndex), so that the summary of any subset of its
// rows is counted from ids, without reading its cells again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class ExtractTable;

// How a numeric date such as 3/4/2026 is read when the column itself does not say (a first part
// over 12 says day first, a second part over 12 says month first).
enum class DateOrder { MonthDayYear, DayMonthYear };

// The separator of the answers of a multiple choice merged into one value.
inline constexpr std::string_view kChoiceSeparator = " ; ";
inline constexpr std::size_t kTopValues = 10;

struct ValueCount {
    std::string value;  // UTF-8
    std::size_t count = 0;
};

struct HistogramBin {
    double from = 0;  // from <= value < to; the last bin holds its upper end too
    double to = 0;
    std::size_t count = 0;
};

struct NumberFigures {
    std::size_t count = 0;  // the column's values that are numbers
    double min = 0, max = 0, mean = 0, median = 0;
    bool integers = true;   // every number without a fraction
    std::vector<HistogramBin> bins;
};

struct ColumnSummary {
    std::string heading;
    std::size_t filled = 0;    // responses whose cell holds something besides spaces
    std::size_t distinct = 0;  // distinct answers (each choice of a merged value on its own)
    std::size_t answers = 0;   // answers counted: one per choice of each response
    // The most frequent answers, most first (equal counts in byte order), at most kTopValues; a
    // response counts once for each answer it gives.
    std::vector<ValueCount> top;
    std::optional<NumberFigures> numbers;  // a column of numbers
    // Few distinct answers (a choice, a checkbox, a rating): worth a chart of its top answers.
    bool fewValues = false;
};

enum class Period { Day, Week, Month, Year };

struct DayCount {
    std::int32_t day = 0;  // days since 1970-01-01
    std::size_t count = 0;
};

struct TableSummary {
    std::size_t responses = 0;
    int dateColumn = -1;            // the column the dates were read from; -1: none
    std::vector<DayCount> perDay;   // days with responses, in order
    std::size_t undated = 0;        // responses whose date cell could not be read
    std::vector<ColumnSummary> columns;
};

struct SummaryOptions {
    DateOrder dateOrder = DateOrder::MonthDayYear;
    // Only the columns from firstColumn, at most columnCount of them, are summarised (the
    // summary's columns are those): a very wide table is summarised a slice at a time, in
    // memory of the slice. The responses and their dates are counted all the same.
    std::size_t firstColumn = 0;
    std::size_t columnCount = static_cast<std::size_t>(-1);
};

// The cells of row i of those summarised, in column order (fewer than the columns for a short
// row). It is called from a few threads at once, so it must only read; the views must stay valid
// until the summary returns.
using RowCells = std::function<void(std::size_t i, std::vector<std::string_view>& cells)>;

// Summarises `rows` rows under `headings` (one per column; cells past them are not counted).
// Empty when `stop` is raised meanwhile; std::bad_alloc when memory runs out.
TableSummary Summarise(const std::vector<std::string>& headings, std::size_t rows, const RowCells& cells,
                       const SummaryOptions& options = {}, const std::atomic<bool>* stop = nullptr);

// The same for the rows of an extract table: all of them, or those listed in `subset`.
TableSummary SummariseTable(const ExtractTable& table, const std::vector<std::string>& headings,
                            const std::vector<std::uint32_t>* subset, const SummaryOptions& options = {},
                            const std::atomic<bool>* stop = nullptr);

// The cells of an extract table's columns, read once into ids, so that the summary of any subset
// of its rows (what a filter keeps) is counted from the ids without reading a cell again: for each
// column, the id of its cell per row (4 bytes) and, per distinct cell, its text (a view into the
// table), its number and its answers' ids (the choices of a merged value); the dates of the date
// column's cells. The table must outlive the index and stay as it is.
class SummaryIndex {
public:
    // Indexes the columns under `headings` (cells past them are not counted). Null when `stop`
    // is raised meanwhile; std::bad_alloc when memory runs out.
    static std::unique_ptr<SummaryIndex> Of(const ExtractTable& table, std::vector<std::string> headings,
                                            const std::atomic<bool>* stop = nullptr);
    ~SummaryIndex();
    SummaryIndex(const SummaryIndex&) = delete;
    SummaryIndex& operator=(const SummaryIndex&) = delete;

    // The same summary as SummariseTable gives: of all the rows, or those listed in `subset`.
    // Empty when `stop` is raised meanwhile. Several may run at once.
    TableSummary Summarise(const std::vector<std::uint32_t>* subset, const SummaryOptions& options = {},
                           const std::atomic<bool>* stop = nullptr) const;

    std::size_t rows() const { return rows_; }
    const std::vector<std::string>& headings() const { return headings_; }
    // The memory the index holds.
    std::size_t bytes() const;

    struct Column;  // the index of one column (its parts are the engine's own)

private:
    SummaryIndex();

    std::vector<std::string> headings_;
    std::size_t rows_ = 0;
    int dateColumn_ = -1;  // of every row: its cells' dates are kept
    std::vector<Column> columns_;
};

// A date as it stands in a response: the date field the parser writes (the short numeric date,
// day and month in the order given, a 2-digit year in 2000-2099), an ISO date (2026-12-01,
// a time may follow) or an e-mail's date (RFC 2822: "Tue, 1 Dec 2026 10:00:00 +0000", the day as
// the sender's clock had it). Days since 1970-01-01, or nothing.
std::optional<std::int32_t> ReadDate(std::string_view text, DateOrder order);

// The period that suits the span of the days: days up to 92 days, weeks (from Monday) up to two
// years, months up to ten years, years beyond.
Period PeriodFor(const std::vector<DayCount>& perDay);
// The responses per period from the first day's period to the last's, empty periods included;
// each entry's day is where its period begins.
std::vector<DayCount> CountsPer(const std::vector<DayCount>& perDay, Period period);

// "2026-12-01".
std::string DayText(std::int32_t day);

}  // namespace kestrune
