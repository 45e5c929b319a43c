// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/summary.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <cmath>
#include <limits>

#include "core/cores.h"
#include "extract/extractreader.h"

namespace kestrune {
namespace {

constexpr std::size_t kStopEvery = 4096;           // rows between looks at the stop flag
constexpr std::size_t kDateProbe = 100;            // filled cells a column is tried on as dates
constexpr std::size_t kFewDistinct = 25;           // so few answers that they are charted
constexpr double kNumbersShare = 0.95;             // of filled cells, to be a column of numbers
constexpr double kMaxHistogramBins = 12;
constexpr std::size_t kMaxNumberDigits = 15;       // longer digit strings are codes, not amounts
constexpr std::size_t kRowsPerThread = 20000;      // fewer rows are done sooner on one thread
constexpr std::size_t kMaxThreads = 4;
constexpr std::size_t kMaxAnswer = 0xFFFF;         // longer answers are counted by their first bytes
constexpr std::int32_t kNoDate = std::numeric_limits<std::int32_t>::min();

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}


// A number as people type one: an optional sign, digits with an optional fraction after a
// point. A leading zero before more digits ("02134") makes it a code.
std::optional<double> ReadNumber(std::string_view text, bool& integer)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const std::size_t digitsFrom = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const std::size_t whole = i - digitsFrom;
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fraction = i - from;
        if (fraction == 0)
            return std::nullopt;
    }
    if (i != text.size() || whole + fraction == 0 || whole + fraction > kMaxNumberDigits)
        return std::nullopt;
    if (whole > 1 && text[digitsFrom] == '0')
        return std::nullopt;
    double value = 0;
    // from_chars takes no '+'.
    const char* from = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(from, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    integer = fraction == 0;
    return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int32_t DaysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
}

void CivilFromDays(std::int32_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool ValidDate(int y, unsigned m, unsigned d)
{
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || y > 2199 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1])
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m != 2 || d <= 28 || leap;
}

// Reads up to `most` digits at text[i]; the count read goes to `n`.
unsigned Digits(std::string_view text, std::size_t& i, std::size_t most, std::size_t& n)
{
    unsigned value = 0;
    n = 0;
    while (i < text.size() && n < most && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
        ++n;
    }
    return value;
}

// What may follow a date: nothing, or a time or zone after a space or a 'T'.
bool DateEnds(std::string_view text, std::size_t i)
{
    return i == text.size() || text[i] == ' ' || text[i] == 'T' || text[i] == ',';
}

// The three parts of a numeric date "a/b/c" (or with '.' or '-'), as written.
struct NumericDate {
    unsigned a = 0, b = 0, c = 0;
    std::size_t aDigits = 0, cDigits = 0;
};

std::optional<NumericDate> ReadNumericDate(std::string_view text)
{
    NumericDate date;
    std::size_t i = 0, n = 0;
    date.a = Digits(text, i, 4, n);
    date.aDigits = n;
    if (n == 0 || n == 3 || i >= text.size())
        return std::nullopt;
    const char separator = text[i];
    if (separator != '/' && separator != '.' && separator != '-')
        return std::nullopt;
    ++i;
    date.b = Digits(text, i, 2, n);
    if (n == 0 || i >= text.size() || text[i] != separator)
        return std::nullopt;
    ++i;
    date.c = Digits(text, i, 4, n);
    date.cDigits = n;
    if (n == 0 || n == 3 || !DateEnds(text, i))
        return std::nullopt;
    if (date.aDigits == 4 && n > 2)
        return std::nullopt;
    if (date.aDigits != 4 && (n == 1 || date.aDigits > 2))
        return std::nullopt;
    return date;
}

std::optional<std::int32_t> DateOfNumeric(const NumericDate& date, DateOrder order)
{
    int y;
    unsigned m, d;
    if (date.aDigits == 4) {  // 2026-12-01, 2026/12/01
        y = static_cast<int>(date.a);
        m = date.b;
        d = date.c;
    } else {
        y = static_cast<int>(date.c) + (date.cDigits == 2 ? 2000 : 0);
        m = order == DateOrder::MonthDayYear ? date.a : date.b;
        d = order == DateOrder::MonthDayYear ? date.b : date.a;
    }
    if (!ValidDate(y, m, d))
        return std::nullopt;
    return DaysFromCivil(y, m, d);
}

// "[Tue, ]1 Dec 2026 ...".
std::optional<std::int32_t> ReadMailDate(std::string_view text)
{
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::size_t i = 0;
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos && comma <= 9) {
        i = comma + 1;
        while (i < text.size() && IsSpace(text[i]))
            ++i;
    }
    std::size_t n = 0;
    const unsigned d = Digits(text, i, 2, n);
    if (n == 0 || i >= text.size() || text[i] != ' ')
        return std::nullopt;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i + 3 > text.size())
        return std::nullopt;
    unsigned m = 0;
    for (unsigned k = 0; k < 12; ++k)
        if (EqualNoCase(text.substr(i, 3), kMonths[k]))
            m = k + 1;
    if (m == 0)
        return std::nullopt;
    i += 3;
    if (i >= text.size() || text[i] != ' ')
        return std::nullopt;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const unsigned year = Digits(text, i, 4, n);
    if (n != 4 || !DateEnds(text, i))
        return std::nullopt;
    const int y = static_cast<int>(year);
    if (!ValidDate(y, m, d))
        return std::nullopt;
    return DaysFromCivil(y, m, d);
}

// A quick hash of an answer, 8 bytes at a step (answers are short; the table is our own).
std::uint64_t HashOf(std::string_view text)
{
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = text.size() * kMul;
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kMul;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * kMul;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

// The answers counted most, most first, equal counts in byte order: at most `most` kept.
class BestAnswers {
public:
    explicit BestAnswers(std::size_t most) : most_(most) { best_.reserve(most + 1); }

    void Offer(std::string_view value, std::size_t count)
    {
        const Answer answer{value, count};
        if (count == 0 || (best_.size() == most_ && (most_ == 0 || !Before(answer, best_.back()))))
            return;
        best_.insert(std::upper_bound(best_.begin(), best_.end(), answer, Before), answer);
        if (best_.size() > most_)
            best_.pop_back();
    }

    std::vector<ValueCount> Take() const
    {
        std::vector<ValueCount> top;
        for (const Answer& a : best_) {
            ValueCount v;
            AppendCellUtf8(v.value, a.value);
            v.count = a.count;
            top.push_back(std::move(v));
        }
        return top;
    }

private:
    struct Answer {
        std::string_view value;
        std::size_t count = 0;
    };
    static bool Before(const Answer& x, const Answer& y)
    {
        return x.count != y.count ? x.count > y.count : x.value < y.value;
    }

    std::size_t most_;
    std::vector<Answer> best_;  // in order
};

// Answers counted by their bytes: open addressing over views into the rows, so that a million
// cells cost no allocation of their own.
class AnswerCounts {
public:
    void Add(std::string_view value)
    {
        // A column that is never filled holds no table: a wide table has many.
        if (slots_.empty())
            slots_.resize(8);
        // Longer answers are counted by their first kMaxAnswer bytes.
        value = value.substr(0, kMaxAnswer);
        const std::uint64_t hash = HashOf(value);
        const auto check = static_cast<std::uint16_t>(hash >> 48);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Entry& e = slots_[i];
            if (e.count == 0) {
                if ((used_ + 1) * 4 > slots_.size() * 3) {
                    Grow();
                    Add(value);
                    return;
                }
                e = Entry{value.data(), static_cast<std::uint16_t>(value.size()), check, 1};
                ++used_;
                return;
            }
            if (e.check == check && e.view() == value) {
                ++e.count;
                return;
            }
        }
    }

    std::size_t size() const { return used_; }

    // The `most` answers counted most, most first, equal counts in byte order.
    std::vector<ValueCount> Top(std::size_t most) const
    {
        BestAnswers best(most);
        for (const Entry& e : slots_)
            best.Offer(e.view(), e.count);
        return best.Take();
    }

private:
    // 16 bytes: a million distinct answers (e-mail addresses) take 32 MB.
    struct Entry {
        const char* data = nullptr;
        std::uint16_t size = 0;
        std::uint16_t check = 0;  // the hash's top bits: most other answers are told apart unread
        std::uint32_t count = 0;  // 0: a free slot
        std::string_view view() const { return {data, size}; }
    };

    void Grow()
    {
        std::vector<Entry> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Entry& e : old) {
            if (e.count == 0)
                continue;
            std::size_t i = HashOf(e.view()) & mask;
            while (slots_[i].count != 0)
                i = (i + 1) & mask;
            slots_[i] = e;
        }
    }

    std::vector<Entry> slots_;
    std::size_t used_ = 0;
};

// A "nice" bin width at least `raw`: 1, 2 or 5 (2.5 too for fractions) times a power of ten.
double NiceWidth(double raw, bool integers)
{
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (integers && step == 2.5)
            continue;
        if (step * power >= raw * (1 - 1e-12))
            return integers ? std::max(1.0, std::round(step * power)) : step * power;
    }
    return 10 * power;
}

std::vector<HistogramBin> Histogram(const std::vector<double>& values, double min, double max, bool integers)
{
    std::vector<HistogramBin> bins;
    if (values.empty())
        return bins;
    double start, width;
    std::size_t count;
    if (max == min) {
        start = min;
        width = 1;
        count = 1;
    } else if (integers && max - min < 20) {  // one bar per value: a rating, a count of items
        start = min;
        width = 1;
        count = static_cast<std::size_t>(max - min) + 1;
    } else {
        width = NiceWidth((max - min) / kMaxHistogramBins, integers);
        start = std::floor(min / width) * width;
        count = static_cast<std::size_t>(std::floor((max - start) / width)) + 1;
        // max on a boundary belongs to the last bin below it.
        if (count > 1 && start + static_cast<double>(count - 1) * width >= max)
            --count;
    }
    bins.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        bins[k].from = start + static_cast<double>(k) * width;
        bins[k].to = start + static_cast<double>(k + 1) * width;
    }
    for (const double v : values) {
        auto k = static_cast<std::size_t>(std::max(0.0, std::floor((v - start) / width)));
        ++bins[std::min(k, count - 1)].count;
    }
    return bins;
}

// Everything gathered about one column while the rows pass.
struct ColumnTally {
    AnswerCounts answers;
    std::size_t filled = 0;
    std::size_t answerCount = 0;
    std::size_t numbersSeen = 0;
    bool integers = true;
    double sum = 0;
    std::vector<double> numbers;
    std::vector<std::string_view> choices;  // of the cell at hand
};

void TallyCell(ColumnTally& t, std::string_view cell)
{
    cell = Trimmed(cell);
    if (cell.empty())
        return;
    ++t.filled;
    bool integer = true;
    if (const std::optional<double> number = ReadNumber(cell, integer)) {
        ++t.numbersSeen;
        t.integers = t.integers && integer;
        t.sum += *number;
        t.numbers.push_back(*number);
    }
    if (cell.find(kChoiceSeparator) == std::string_view::npos) {
        t.answers.Add(cell);
        ++t.answerCount;
        return;
    }
    // A response counts each of its choices once, however often it repeats one.
    t.choices.clear();
    while (!cell.empty()) {
        const std::size_t at = cell.find(kChoiceSeparator);
        const std::string_view choice = Trimmed(cell.substr(0, at));
        if (!choice.empty() && std::find(t.choices.begin(), t.choices.end(), choice) == t.choices.end()) {
            t.choices.push_back(choice);
            t.answers.Add(choice);
            ++t.answerCount;
        }
        if (at == std::string_view::npos)
            break;
        cell.remove_prefix(at + kChoiceSeparator.size());
    }
}

// What a column's figures are made of, however they were counted.
struct ColumnCounts {
    std::size_t filled = 0;
    std::size_t distinct = 0;
    std::size_t answerCount = 0;
    std::size_t numbersSeen = 0;
    bool integers = true;
    double sum = 0;                // of the numbers, added in row order
    std::vector<double> numbers;   // in row order; gathered only when they are most of the cells
    std::vector<ValueCount> top;
};

bool MostlyNumbers(std::size_t numbersSeen, std::size_t filled)
{
    return filled > 0 && static_cast<double>(numbersSeen) >= kNumbersShare * static_cast<double>(filled);
}

ColumnSummary Finish(ColumnCounts& t, std::string heading)
{
    ColumnSummary c;
    c.heading = std::move(heading);
    c.filled = t.filled;
    c.distinct = t.distinct;
    c.top = std::move(t.top);
    if (MostlyNumbers(t.numbersSeen, t.filled)) {
        NumberFigures f;
        f.count = t.numbers.size();
        f.integers = t.integers;
        const auto [lo, hi] = std::minmax_element(t.numbers.begin(), t.numbers.end());
        f.min = *lo;
        f.max = *hi;
        f.mean = t.sum / static_cast<double>(f.count);
        f.bins = Histogram(t.numbers, f.min, f.max, f.integers);
        const std::size_t mid = f.count / 2;
        std::nth_element(t.numbers.begin(), t.numbers.begin() + static_cast<std::ptrdiff_t>(mid), t.numbers.end());
        f.median = t.numbers[mid];
        if (f.count % 2 == 0)
            f.median = (f.median + *std::max_element(t.numbers.begin(), t.numbers.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
        c.numbers = std::move(f);
    }
    std::vector<double>().swap(t.numbers);
    std::size_t topCount = 0;
    for (const ValueCount& v : c.top)
        topCount += v.count;
    c.answers = t.answerCount;
    const bool repeats = !c.top.empty() && c.top.front().count > 1;
    c.fewValues = repeats && (c.distinct <= kFewDistinct || 2 * topCount >= t.answerCount);
    return c;
}

ColumnSummary Finish(ColumnTally& t, std::string heading)
{
    ColumnCounts counts;
    counts.filled = t.filled;
    counts.distinct = t.answers.size();
    counts.answerCount = t.answerCount;
    counts.numbersSeen = t.numbersSeen;
    counts.integers = t.integers;
    counts.sum = t.sum;
    counts.numbers = std::move(t.numbers);
    counts.top = t.answers.Top(kTopValues);
    return Finish(counts, std::move(heading));
}

// The column the dates are read from: one headed Date or Received, or else the first whose
// filled cells (the first kDateProbe of them) all read as dates.
int DateColumn(const std::vector<std::string>& headings, std::size_t rows, const RowCells& cellsOf)
{
    for (const std::string_view name : {"Date", "Received"})
        for (std::size_t k = 0; k < headings.size(); ++k)
            if (EqualNoCase(Trimmed(headings[k]), name))
                return static_cast<int>(k);
    const std::size_t columns = headings.size();
    std::vector<std::size_t> dated(columns, 0);
    std::vector<bool> possible(columns, true);
    std::vector<std::string_view> cells;
    std::size_t left = columns;
    for (std::size_t r = 0; r < rows && left > 0; ++r) {
        cellsOf(r, cells);
        for (std::size_t k = 0; k < columns && k < cells.size(); ++k) {
            if (!possible[k] || dated[k] >= kDateProbe)
                continue;
            const std::string_view cell = Trimmed(cells[k]);
            if (cell.empty())
                continue;
            if (ReadDate(cell, DateOrder::MonthDayYear) || ReadDate(cell, DateOrder::DayMonthYear)) {
                if (++dated[k] == kDateProbe)
                    --left;
            } else {
                possible[k] = false;
                --left;
            }
        }
    }
    for (std::size_t k = 0; k < columns; ++k)
        if (possible[k] && dated[k] > 0)
            return static_cast<int>(k);
    return -1;
}

// Runs `work(first, step)` on `threads` threads (the calling one too); a failure in one (no
// memory) raises `stopped` for the others and is thrown here.
template <typename Work>
void OnThreads(std::size_t threads, std::atomic<bool>& stopped, const Work& work)
{
    std::vector<std::exception_ptr> failures(threads);
    const auto run = [&](std::size_t t) {
        try {
            work(t, threads);
        } catch (...) {
            failures[t] = std::current_exception();
            stopped = true;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(run, t);
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

std::size_t ThreadsFor(std::size_t rows, std::size_t columns)
{
    return rows < kRowsPerThread ? 1 : std::min<std::size_t>({UsableCores(), kMaxThreads, std::max<std::size_t>(columns, 1)});
}

}  // namespace

std::optional<std::int32_t> ReadDate(std::string_view text, DateOrder order)
{
    text = Trimmed(text);
    if (text.empty())
        return std::nullopt;
    if (text[0] >= '0' && text[0] <= '9') {
        if (const std::optional<NumericDate> numeric = ReadNumericDate(text))
            return DateOfNumeric(*numeric, order);
    }
    return ReadMailDate(text);
}

TableSummary Summarise(const std::vector<std::string>& headings, std::size_t rows, const RowCells& cellsOf,
                       const SummaryOptions& options, const std::atomic<bool>* stop)
{
    TableSummary summary;
    const std::size_t columns = headings.size();
    const std::size_t firstColumn = std::min(options.firstColumn, columns);
    const std::size_t width = std::min(options.columnCount, columns - firstColumn);
    summary.responses = rows;
    summary.dateColumn = DateColumn(headings, rows, cellsOf);
    const bool dated = summary.dateColumn >= 0;
    const auto dateColumn = static_cast<std::size_t>(summary.dateColumn);
    const std::size_t threads = ThreadsFor(rows, width);
    // The date column's thread: the one of its slice, else the first.
    const std::size_t datingThread =
        dated && dateColumn >= firstColumn && dateColumn < firstColumn + width ? (dateColumn - firstColumn) % threads : 0;

    // The columns are shared among a few threads, each passing over every row for its own; the
    // thread of the date column reads its dates both ways (day or month first) as it goes.
    std::vector<ColumnTally> tallies(width);
    std::vector<std::int32_t> monthFirstDays, dayFirstDays;
    bool dayFirst = false, monthFirst = false;  // what the column's numeric dates say
    std::atomic<bool> stopped{false};
    const auto tally = [&](std::size_t first, std::size_t step) {
        const bool dating = dated && datingThread == first;
        if (dating) {
            monthFirstDays.reserve(rows);
            dayFirstDays.reserve(rows);
        }
        std::vector<std::string_view> cells;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r % kStopEvery == 0 && ((stop && *stop) || stopped)) {
                stopped = true;
                return;
            }
            cellsOf(r, cells);
            const std::size_t n = std::min(columns, cells.size());
            for (std::size_t k = firstColumn + first; k < std::min(n, firstColumn + width); k += step)
                TallyCell(tallies[k - firstColumn], cells[k]);
            if (!dating)
                continue;
            const std::string_view cell = dateColumn < n ? Trimmed(cells[dateColumn]) : std::string_view();
            if (const auto numeric = ReadNumericDate(cell); numeric && numeric->aDigits <= 2) {
                dayFirst = dayFirst || numeric->a > 12;
                monthFirst = monthFirst || numeric->b > 12;
                monthFirstDays.push_back(DateOfNumeric(*numeric, DateOrder::MonthDayYear).value_or(kNoDate));
                dayFirstDays.push_back(DateOfNumeric(*numeric, DateOrder::DayMonthYear).value_or(kNoDate));
            } else {
                const std::int32_t day = ReadDate(cell, DateOrder::MonthDayYear).value_or(kNoDate);
                monthFirstDays.push_back(day);
                dayFirstDays.push_back(day);
            }
        }
    };
    OnThreads(threads, stopped, tally);
    if (stopped)
        return {};

    if (dated) {
        DateOrder order = options.dateOrder;
        if (dayFirst != monthFirst)
            order = dayFirst ? DateOrder::DayMonthYear : DateOrder::MonthDayYear;
        std::vector<std::int32_t>& days = order == DateOrder::DayMonthYear ? dayFirstDays : monthFirstDays;
        days.erase(std::remove(days.begin(), days.end(), kNoDate), days.end());
        summary.undated = rows - days.size();
        // Counted by day over the span seen, then only the days with responses kept.
        if (!days.empty()) {
            const auto [lo, hi] = std::minmax_element(days.begin(), days.end());
            std::vector<std::size_t> counts(static_cast<std::size_t>(*hi - *lo) + 1, 0);
            for (const std::int32_t d : days)
                ++counts[static_cast<std::size_t>(d - *lo)];
            for (std::size_t i = 0; i < counts.size(); ++i)
                if (counts[i] > 0)
                    summary.perDay.push_back({*lo + static_cast<std::int32_t>(i), counts[i]});
        }
    }
    summary.columns.reserve(width);
    for (std::size_t k = 0; k < width; ++k)
        summary.columns.push_back(Finish(tallies[k], headings[firstColumn + k]));
    return summary;
}

TableSummary SummariseTable(const ExtractTable& table, const std::vector<std::string>& headings,
                            const std::vector<std::uint32_t>* subset, const SummaryOptions& options,
                            const std::atomic<bool>* stop)
{
    const std::size_t rows = subset ? subset->size() : table.rowCount();
    return Summarise(
        headings, rows,
        [&](std::size_t i, std::vector<std::string_view>& cells) { table.cells(subset ? (*subset)[i] : i, cells); },
        options, stop);
}

// ---------------------------------------------------------------------------------------------
// The index.

namespace {

// A date cell's day both ways (day or month first) and what its numbers say of the way.
struct CellDates {
    std::int32_t monthFirst = kNoDate;
    std::int32_t dayFirst = kNoDate;
    bool saysDayFirst = false;    // a first part over 12
    bool saysMonthFirst = false;  // a second part over 12
};

CellDates DatesOfCell(std::string_view cell)
{
    CellDates dates;
    if (const auto numeric = ReadNumericDate(cell); numeric && numeric->aDigits <= 2) {
        dates.saysDayFirst = numeric->a > 12;
        dates.saysMonthFirst = numeric->b > 12;
        dates.monthFirst = DateOfNumeric(*numeric, DateOrder::MonthDayYear).value_or(kNoDate);
        dates.dayFirst = DateOfNumeric(*numeric, DateOrder::DayMonthYear).value_or(kNoDate);
    } else {
        dates.monthFirst = dates.dayFirst = ReadDate(cell, DateOrder::MonthDayYear).value_or(kNoDate);
    }
    return dates;
}

// Ids of distinct texts, by open addressing over 8-byte slots: the hash's top half, which also
// places the slot, beside the id (0: a free slot, so id 0 is never given).
class TextIds {
public:
    TextIds() : slots_(64, 0) {}

    // The id of `text` among `texts` (which the ids index), appended there when new.
    std::uint32_t IdOf(std::string_view text, std::vector<std::string_view>& texts, bool& added)
    {
        const auto hash = static_cast<std::uint32_t>(HashOf(text) >> 32);
        for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) {
                if ((used_ + 1) * 4 > slots_.size() * 3) {
                    Grow();
                    return IdOf(text, texts, added);
                }
                const auto id = static_cast<std::uint32_t>(texts.size());
                texts.push_back(text);
                slots_[i] = std::uint64_t{hash} << 32 | id;
                ++used_;
                added = true;
                return id;
            }
            if (static_cast<std::uint32_t>(slot >> 32) == hash && texts[static_cast<std::uint32_t>(slot)] == text) {
                added = false;
                return static_cast<std::uint32_t>(slot);
            }
        }
    }

private:
    std::size_t Mask() const { return slots_.size() - 1; }

    void Grow()
    {
        std::vector<std::uint64_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        for (const std::uint64_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t i = static_cast<std::uint32_t>(slot >> 32) & Mask();
            while (slots_[i] != 0)
                i = (i + 1) & Mask();
            slots_[i] = slot;
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
};

constexpr std::uint8_t kIsNumber = 1, kIsInteger = 2;

}  // namespace

struct SummaryIndex::Column {
    std::vector<std::uint32_t> cellOfRow;   // 0: empty (spaces only) or missing
    std::vector<std::string_view> cells;    // the distinct cells, trimmed; [0] is the empty one
    std::vector<std::uint8_t> kinds;        // per cell: kIsNumber, kIsInteger; empty without numbers
    std::vector<double> numbers;            // per cell, with kinds
    // Where some cell gives several answers (merged choices), the answers are apart from the
    // cells: cell c's answer ids are choices[choiceFrom[c] .. choiceFrom[c + 1]). Without such
    // cells both are empty and each cell is its own one answer.
    std::vector<std::uint32_t> choiceFrom, choices;
    std::vector<std::string_view> answers;  // [0] unused
    std::vector<CellDates> dates;           // per cell, in the date column of every row

    bool Merged() const { return !choiceFrom.empty(); }
    std::size_t AnswerIds() const { return Merged() ? answers.size() : cells.size(); }

    std::size_t bytes() const
    {
        return cellOfRow.capacity() * sizeof(std::uint32_t) + cells.capacity() * sizeof(std::string_view) +
               kinds.capacity() + numbers.capacity() * sizeof(double) +
               (choiceFrom.capacity() + choices.capacity()) * sizeof(std::uint32_t) +
               answers.capacity() * sizeof(std::string_view) + dates.capacity() * sizeof(CellDates);
    }
};

namespace {

// Reads one column's cells into its index as the rows pass.
class ColumnIndexer {
public:
    ColumnIndexer(SummaryIndex::Column& column, std::size_t rows, bool dated) : c_(column), dated_(dated)
    {
        c_.cellOfRow.assign(rows, 0);
        c_.cells.push_back(std::string_view());
        c_.kinds.push_back(0);
        c_.numbers.push_back(0);
        if (dated_)
            c_.dates.push_back(CellDates());
    }

    void Add(std::size_t row, std::string_view cell)
    {
        cell = Trimmed(cell);
        if (cell.empty())
            return;
        bool added = false;
        const std::uint32_t id = cellIds_.IdOf(cell, c_.cells, added);
        c_.cellOfRow[row] = id;
        if (!added)
            return;
        bool integer = true;
        const std::optional<double> number = ReadNumber(cell, integer);
        c_.kinds.push_back(number ? static_cast<std::uint8_t>(kIsNumber | (integer ? kIsInteger : 0)) : 0);
        c_.numbers.push_back(number.value_or(0));
        anyNumber_ = anyNumber_ || number;
        if (dated_)
            c_.dates.push_back(DatesOfCell(cell));
        if (!c_.Merged() && (cell.find(kChoiceSeparator) != std::string_view::npos || cell.size() > kMaxAnswer))
            SplitAnswers(id);
        if (c_.Merged())
            AddAnswers(cell);
    }

    void Finish()
    {
        if (!anyNumber_) {
            std::vector<std::uint8_t>().swap(c_.kinds);
            std::vector<double>().swap(c_.numbers);
        }
        c_.cells.shrink_to_fit();
        c_.kinds.shrink_to_fit();
        c_.numbers.shrink_to_fit();
        c_.choiceFrom.shrink_to_fit();
        c_.choices.shrink_to_fit();
        c_.answers.shrink_to_fit();
        c_.dates.shrink_to_fit();
    }

private:
    // From the first cell of merged choices on, the answers are kept apart: each cell before
    // `id` is its own answer.
    void SplitAnswers(std::uint32_t id)
    {
        c_.choiceFrom.reserve(c_.cells.capacity() + 1);
        c_.choiceFrom.push_back(0);
        c_.choiceFrom.push_back(0);  // the empty cell gives none
        bool added = false;
        c_.answers.push_back(std::string_view());
        for (std::uint32_t k = 1; k < id; ++k) {
            c_.choices.push_back(answerIds_.IdOf(c_.cells[k], c_.answers, added));
            c_.choiceFrom.push_back(static_cast<std::uint32_t>(c_.choices.size()));
        }
    }

    // The answers of a new cell, as the counting of cells finds them.
    void AddAnswers(std::string_view cell)
    {
        bool added = false;
        if (cell.find(kChoiceSeparator) == std::string_view::npos) {
            c_.choices.push_back(answerIds_.IdOf(cell.substr(0, kMaxAnswer), c_.answers, added));
        } else {
            // Each choice once, however often the response repeats it.
            choices_.clear();
            while (!cell.empty()) {
                const std::size_t at = cell.find(kChoiceSeparator);
                const std::string_view choice = Trimmed(cell.substr(0, at));
                if (!choice.empty() && std::find(choices_.begin(), choices_.end(), choice) == choices_.end()) {
                    choices_.push_back(choice);
                    c_.choices.push_back(answerIds_.IdOf(choice.substr(0, kMaxAnswer), c_.answers, added));
                }
                if (at == std::string_view::npos)
                    break;
                cell.remove_prefix(at + kChoiceSeparator.size());
            }
        }
        c_.choiceFrom.push_back(static_cast<std::uint32_t>(c_.choices.size()));
    }

    SummaryIndex::Column& c_;
    const bool dated_;
    bool anyNumber_ = false;
    TextIds cellIds_, answerIds_;
    std::vector<std::string_view> choices_;
};

}  // namespace

SummaryIndex::SummaryIndex() = default;
SummaryIndex::~SummaryIndex() = default;

std::unique_ptr<SummaryIndex> SummaryIndex::Of(const ExtractTable& table, std::vector<std::string> headings,
                                               const std::atomic<bool>* stop)
{
    std::unique_ptr<SummaryIndex> index(new SummaryIndex);
    index->headings_ = std::move(headings);
    index->rows_ = table.rowCount();
    const std::size_t rows = index->rows_, columns = index->headings_.size();
    const RowCells cellsOf = [&](std::size_t r, std::vector<std::string_view>& cells) { table.cells(r, cells); };
    index->dateColumn_ = DateColumn(index->headings_, rows, cellsOf);
    index->columns_.resize(columns);
    std::atomic<bool> stopped{false};
    OnThreads(ThreadsFor(rows, columns), stopped, [&](std::size_t first, std::size_t step) {
        std::vector<ColumnIndexer> indexers;
        indexers.reserve(columns / step + 1);
        for (std::size_t k = first; k < columns; k += step)
            indexers.emplace_back(index->columns_[k], rows, static_cast<int>(k) == index->dateColumn_);
        std::vector<std::string_view> cells;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r % kStopEvery == 0 && ((stop && *stop) || stopped)) {
                stopped = true;
                return;
            }
            table.cells(r, cells);
            const std::size_t n = std::min(columns, cells.size());
            for (std::size_t k = first, i = 0; k < n; k += step, ++i)
                indexers[i].Add(r, cells[k]);
        }
        for (ColumnIndexer& indexer : indexers)
            indexer.Finish();
    });
    if (stopped)
        return nullptr;
    return index;
}

std::size_t SummaryIndex::bytes() const
{
    std::size_t total = columns_.capacity() * sizeof(Column);
    for (const Column& c : columns_)
        total += c.bytes();
    return total;
}

TableSummary SummaryIndex::Summarise(const std::vector<std::uint32_t>* subset, const SummaryOptions& options,
                                     const std::atomic<bool>* stop) const
{
    TableSummary summary;
    const std::size_t rows = subset ? subset->size() : rows_, columns = headings_.size();
    const auto rowAt = [&](std::size_t i) { return subset ? static_cast<std::size_t>((*subset)[i]) : i; };
    summary.responses = rows;
    summary.dateColumn = DateColumn(headings_, rows, [&](std::size_t i, std::vector<std::string_view>& cells) {
        const std::size_t r = rowAt(i);
        cells.resize(columns);
        for (std::size_t k = 0; k < columns; ++k)
            cells[k] = columns_[k].cells[columns_[k].cellOfRow[r]];
    });
    const bool dated = summary.dateColumn >= 0;
    const auto dateColumn = static_cast<std::size_t>(summary.dateColumn);

    // Each column: its cells counted by id over the rows, then their answers, numbers and dates
    // from the counts; the numbers are gathered in row order so that their sum is the same.
    std::vector<ColumnCounts> counted(columns);
    std::vector<std::uint32_t> dateCounts;  // of the date column's cells
    std::atomic<bool> stopped{false};
    OnThreads(ThreadsFor(rows, columns), stopped, [&](std::size_t first, std::size_t step) {
        std::vector<std::uint32_t> counts, answerCounts;
        for (std::size_t k = first; k < columns; k += step) {
            const Column& c = columns_[k];
            counts.assign(c.cells.size(), 0);
            for (std::size_t i = 0; i < rows; ++i) {
                if (i % kStopEvery == 0 && ((stop && *stop) || stopped)) {
                    stopped = true;
                    return;
                }
                ++counts[c.cellOfRow[rowAt(i)]];
            }
            ColumnCounts& t = counted[k];
            t.filled = rows - counts[0];
            const bool numbers = !c.kinds.empty();
            for (std::size_t id = 1; numbers && id < counts.size(); ++id) {
                if (counts[id] > 0 && (c.kinds[id] & kIsNumber)) {
                    t.numbersSeen += counts[id];
                    t.integers = t.integers && (c.kinds[id] & kIsInteger);
                }
            }
            if (MostlyNumbers(t.numbersSeen, t.filled)) {
                t.numbers.reserve(t.numbersSeen);
                for (std::size_t i = 0; i < rows; ++i) {
                    const std::uint32_t id = c.cellOfRow[rowAt(i)];
                    if (c.kinds[id] & kIsNumber) {
                        t.numbers.push_back(c.numbers[id]);
                        t.sum += c.numbers[id];
                    }
                }
            }
            BestAnswers best(kTopValues);
            if (c.Merged()) {
                answerCounts.assign(c.answers.size(), 0);
                for (std::size_t id = 1; id < counts.size(); ++id) {
                    if (counts[id] == 0)
                        continue;
                    for (std::uint32_t a = c.choiceFrom[id]; a < c.choiceFrom[id + 1]; ++a)
                        answerCounts[c.choices[a]] += counts[id];
                    t.answerCount += static_cast<std::size_t>(counts[id]) * (c.choiceFrom[id + 1] - c.choiceFrom[id]);
                }
                for (std::size_t a = 1; a < answerCounts.size(); ++a) {
                    t.distinct += answerCounts[a] > 0;
                    best.Offer(c.answers[a], answerCounts[a]);
                }
            } else {
                t.answerCount = t.filled;
                for (std::size_t id = 1; id < counts.size(); ++id) {
                    t.distinct += counts[id] > 0;
                    best.Offer(c.cells[id], counts[id]);
                }
            }
            t.top = best.Take();
            if (dated && k == dateColumn)
                dateCounts = counts;
        }
    });
    if (stopped)
        return {};

    if (dated) {
        // The dates of the cells, kept for the date column of every row; read now for another.
        const Column& c = columns_[dateColumn];
        std::vector<CellDates> read;
        if (static_cast<int>(dateColumn) != dateColumn_) {
            read.reserve(c.cells.size());
            for (const std::string_view cell : c.cells)
                read.push_back(DatesOfCell(cell));
        }
        const std::vector<CellDates>& dates = read.empty() ? c.dates : read;
        bool dayFirst = false, monthFirst = false;
        for (std::size_t id = 0; id < dateCounts.size(); ++id) {
            if (dateCounts[id] > 0) {
                dayFirst = dayFirst || dates[id].saysDayFirst;
                monthFirst = monthFirst || dates[id].saysMonthFirst;
            }
        }
        DateOrder order = options.dateOrder;
        if (dayFirst != monthFirst)
            order = dayFirst ? DateOrder::DayMonthYear : DateOrder::MonthDayYear;
        const auto dayOf = [&](std::size_t id) {
            return order == DateOrder::DayMonthYear ? dates[id].dayFirst : dates[id].monthFirst;
        };
        std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = kNoDate;
        std::size_t datedRows = 0;
        for (std::size_t id = 0; id < dateCounts.size(); ++id) {
            if (dateCounts[id] == 0 || dayOf(id) == kNoDate)
                continue;
            lo = std::min(lo, dayOf(id));
            hi = std::max(hi, dayOf(id));
            datedRows += dateCounts[id];
        }
        summary.undated = rows - datedRows;
        if (datedRows > 0) {
            std::vector<std::size_t> perDay(static_cast<std::size_t>(hi - lo) + 1, 0);
            for (std::size_t id = 0; id < dateCounts.size(); ++id)
                if (dateCounts[id] > 0 && dayOf(id) != kNoDate)
                    perDay[static_cast<std::size_t>(dayOf(id) - lo)] += dateCounts[id];
            for (std::size_t i = 0; i < perDay.size(); ++i)
                if (perDay[i] > 0)
                    summary.perDay.push_back({lo + static_cast<std::int32_t>(i), perDay[i]});
        }
    }
    summary.columns.reserve(columns);
    for (std::size_t k = 0; k < columns; ++k)
        summary.columns.push_back(Finish(counted[k], headings_[k]));
    return summary;
}

Period PeriodFor(const std::vector<DayCount>& perDay)
{
    if (perDay.empty())
        return Period::Day;
    const std::int32_t span = perDay.back().day - perDay.front().day;
    if (span <= 92)
        return Period::Day;
    if (span <= 731)
        return Period::Week;
    if (span <= 3653)
        return Period::Month;
    return Period::Year;  // a bar a month over decades would be too thin to read
}

namespace {

std::int32_t PeriodStart(std::int32_t day, Period period)
{
    switch (period) {
    case Period::Day: return day;
    case Period::Week: {
        // 1970-01-01 was a Thursday: Monday is 3 days before.
        const std::int32_t sinceMonday = ((day + 3) % 7 + 7) % 7;
        return day - sinceMonday;
    }
    case Period::Month: {
        int y;
        unsigned m, d;
        CivilFromDays(day, y, m, d);
        return DaysFromCivil(y, m, 1);
    }
    case Period::Year: {
        int y;
        unsigned m, d;
        CivilFromDays(day, y, m, d);
        return DaysFromCivil(y, 1, 1);
    }
    }
    return day;
}

std::int32_t NextPeriod(std::int32_t start, Period period)
{
    switch (period) {
    case Period::Day: return start + 1;
    case Period::Week: return start + 7;
    case Period::Month: {
        int y;
        unsigned m, d;
        CivilFromDays(start, y, m, d);
        return m == 12 ? DaysFromCivil(y + 1, 1, 1) : DaysFromCivil(y, m + 1, 1);
    }
    case Period::Year: {
        int y;
        unsigned m, d;
        CivilFromDays(start, y, m, d);
        return DaysFromCivil(y + 1, 1, 1);
    }
    }
    return start + 1;
}

}  // namespace

std::vector<DayCount> CountsPer(const std::vector<DayCount>& perDay, Period period)
{
    std::vector<DayCount> out;
    if (perDay.empty())
        return out;
    std::int32_t start = PeriodStart(perDay.front().day, period);
    out.push_back({start, 0});
    for (const DayCount& d : perDay) {
        while (NextPeriod(start, period) <= d.day) {
            start = NextPeriod(start, period);
            out.push_back({start, 0});
        }
        out.back().count += d.count;
    }
    return out;
}

std::string DayText(std::int32_t day)
{
    int y;
    unsigned m, d;
    CivilFromDays(day, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
    return text;
}

}  // namespace kestrune
