// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tableorder.h"

#include "core/text.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string_view>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <unicode/ucol.h>
#include <unicode/uiter.h>

namespace kestrune {
namespace {

constexpr std::size_t kStopCheckRows = 1 << 14;
constexpr std::size_t kDistinctSample = 4096;

enum Group : std::uint8_t { kNumber, kDate, kText, kEmpty };


std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A plain number ("12", "-3.5", "1e3"), or one written the locale's way ("1,234.5").
bool ParseNumber(std::string_view s, const QLocale& locale, double& value)
{
    s = Trimmed(s);
    if (s.empty())
        return false;
    const char first = s.front() == '+' || s.front() == '-' ? (s.size() > 1 ? s[1] : '\0') : s.front();
    if (!IsDigit(first) && first != '.')
        return false;  // keeps "inf" and "nan" text
    std::string_view plain = s.front() == '+' ? s.substr(1) : s;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error == std::errc() && end == plain.data() + plain.size())
        return std::isfinite(value);
    bool ok = false;
    value = locale.toDouble(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())), &ok);
    return ok && std::isfinite(value);
}

// A date in the locale's short format, with a four-digit year where it has two; a two-digit year
// is taken as strptime takes it (69 and below in the 2000s).
class DateReader {
public:
    explicit DateReader(const QLocale& locale)
        : locale_(locale), format_(locale.dateFormat(QLocale::ShortFormat))
    {
        twoDigitYear_ = format_.contains(QLatin1String("yy")) && !format_.contains(QLatin1String("yyyy"));
        if (twoDigitYear_) {
            longFormat_ = format_;
            longFormat_.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        }
    }

    bool Parse(std::string_view s, double& day) const
    {
        s = Trimmed(s);
        // Only text of digits and separators can be a short date: everything else is no date at
        // the cost of one look.
        int digits = 0;
        for (const char c : s) {
            if (IsDigit(c))
                ++digits;
            else if (static_cast<unsigned char>(c) >= 0x80 || std::isalpha(static_cast<unsigned char>(c)))
                return false;
        }
        if (digits < 3 || s.size() > 12)
            return false;
        const QString text = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
        QDate date = locale_.toDate(text, format_);
        if (date.isValid() && twoDigitYear_ && date.year() < 1969)
            date = date.addYears(100);
        if (!date.isValid() && twoDigitYear_)
            date = locale_.toDate(text, longFormat_);
        if (!date.isValid())
            return false;
        day = static_cast<double>(date.toJulianDay());
        return true;
    }

private:
    QLocale locale_;
    QString format_;
    QString longFormat_;
    bool twoDigitYear_ = false;
};


}  // namespace

QString CellString(std::string_view bytes)
{
    const ShownBytes shown = ShownCellBytes(bytes);
    const auto size = static_cast<qsizetype>(shown.bytes.size());
    return shown.utf8 ? QString::fromUtf8(shown.bytes.data(), size) : QString::fromLatin1(shown.bytes.data(), size);
}

namespace {

// Finds each distinct cell of a column once, in one flat table of row-number slots: export files
// repeat their values a great deal, and a node per value would cost more than the value.
class DistinctCells {
public:
    explicit DistinctCells(std::size_t rows)
    {
        std::size_t capacity = 16;
        while (capacity < rows * 2)
            capacity <<= 1;
        slots_.assign(capacity, kEmptySlot);
    }
    // The number of the cell's value among the distinct values seen so far.
    std::uint32_t Add(std::string_view cell)
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::hash<std::string_view>()(cell) & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = slots_[i];
            if (slot == kEmptySlot) {
                slots_[i] = static_cast<std::uint32_t>(values_.size());
                values_.push_back(cell);
                return slots_[i];
            }
            if (values_[slot] == cell)
                return slot;
        }
    }
    std::vector<std::string_view>& Values() { return values_; }

private:
    static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;
    std::vector<std::uint32_t> slots_;
    std::vector<std::string_view> values_;
};

// A column's distinct values: those found, or, where nearly every cell is new, the cells
// themselves, read from the table when asked rather than kept a second time.
class ColumnValues {
public:
    ColumnValues(const ExtractTable& table, std::size_t column, std::size_t rows)
        : table_(&table), column_(column), rows_(rows)
    {
    }
    explicit ColumnValues(std::vector<std::string_view> values) : values_(std::move(values)) {}

    std::string_view operator[](std::size_t i) const { return table_ ? table_->cell(i, column_) : values_[i]; }
    std::size_t size() const { return table_ ? rows_ : values_.size(); }
    bool cells() const { return table_ != nullptr; }  // value i is row i's cell

private:
    const ExtractTable* table_ = nullptr;
    std::size_t column_ = 0;
    std::size_t rows_ = 0;
    std::vector<std::string_view> values_;
};

// The locale's collation, as ICU sort keys (what QCollator compares, though it keeps the bytes
// out of reach in two heap blocks per key). Most texts differ within their keys' first bytes: a
// text keeps only those, in the array being sorted, and texts that tie on them are told apart by
// their whole keys afterwards.
constexpr std::size_t kPartBytes = 24;
constexpr std::size_t kPartWords = kPartBytes / 8;

struct CollationKey {
    std::uint64_t part[kPartWords];  // the first kPartBytes key bytes as big-endian numbers, zeros past its end
    std::uint32_t value;    // the distinct value
    std::uint32_t longer;   // 1 when the key may go on past the part
};
static_assert(kPartBytes == sizeof(CollationKey::part), "the part fills its numbers");

bool PartBefore(const CollationKey& a, const CollationKey& b)
{
    for (std::size_t w = 0; w < kPartWords; ++w)
        if (a.part[w] != b.part[w])
            return a.part[w] < b.part[w];
    return a.longer < b.longer;
}

bool SamePart(const CollationKey& a, const CollationKey& b)
{
    return std::equal(a.part, a.part + kPartWords, b.part) && a.longer == b.longer;
}

struct UCollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, UCollatorCloser>;

// The locale's collator, letter case aside; none when ICU has none.
Collator OpenCollator(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.language() == QLocale::C ? QByteArray("en_US_POSIX") : locale.name().toLatin1();
    Collator collator(ucol_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    // Letter case does not order text, as in spreadsheets; equal texts keep file order.
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    return collator;
}

// The text the collation sees: spaces around it do not count, as for numbers and dates.
QString CollatedText(std::string_view cell)
{
    return CellString(Trimmed(cell));
}

// Fills keys[first, last) with the parts of their texts' keys; false without a collator.
bool MakeParts(const QLocale& locale, const ColumnValues& distinct, CollationKey* keys, std::size_t first,
               std::size_t last, const std::atomic<bool>& stop)
{
    const Collator collator = OpenCollator(locale);
    if (!collator)
        return false;
    std::uint8_t part[kPartBytes];
    for (std::size_t i = first; i < last; ++i) {
        if ((i - first) % kStopCheckRows == 0 && stop)
            return true;
        CollationKey& key = keys[i];
        const QString text = CollatedText(distinct[key.value]);
        UCharIterator iterator;
        uiter_setString(&iterator, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
        std::uint32_t state[2] = {0, 0};
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucol_nextSortKeyPart(collator.get(), &iterator, state, part, kPartBytes, &status);
        if (U_FAILURE(status))
            return false;
        const auto filled = static_cast<std::size_t>(std::max(length, 0));
        for (std::size_t w = 0; w < kPartWords; ++w) {
            std::uint64_t word = 0;
            for (std::size_t n = w * 8; n < w * 8 + 8; ++n)
                word = (word << 8) | (n < filled ? part[n] : 0u);
            key.part[w] = word;
        }
        key.longer = filled == kPartBytes ? 1 : 0;
    }
    return true;
}

std::string WholeKey(UCollator* collator, const QString& text)
{
    std::string key(64, '\0');
    const auto* utf16 = reinterpret_cast<const UChar*>(text.utf16());
    const auto size = static_cast<int32_t>(text.size());
    int32_t length = ucol_getSortKey(collator, utf16, size, reinterpret_cast<std::uint8_t*>(key.data()),
                                     static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = ucol_getSortKey(collator, utf16, size, reinterpret_cast<std::uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
    }
    key.resize(static_cast<std::size_t>(std::max(length, 0)));
    return key;
}

// Gives each text (the values of group kText) its place in collation order (equal texts share
// one) in values[].
void RankTexts(const QLocale& locale, const ColumnValues& distinct, const std::vector<Group>& groups,
               std::vector<double>& values, const std::atomic<bool>& stop)
{
    std::vector<CollationKey> sorted(static_cast<std::size_t>(std::count(groups.begin(), groups.end(), kText)));
    for (std::size_t i = 0, k = 0; i < groups.size(); ++i) {
        if (groups[i] == kText)
            sorted[k++].value = static_cast<std::uint32_t>(i);
    }
    // Key making is most of the work: half on another core.
    const std::size_t half = sorted.size() / 2;
    bool made[2] = {false, false};
    std::thread other([&] { made[1] = MakeParts(locale, distinct, sorted.data(), half, sorted.size(), stop); });
    made[0] = MakeParts(locale, distinct, sorted.data(), 0, half, stop);
    other.join();
    if (stop)
        return;
    const Collator collator = made[0] && made[1] ? OpenCollator(locale) : nullptr;
    double rank = 0;
    if (!collator) {
        // No collator for the locale: byte order.
        std::vector<std::uint32_t> order(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            order[i] = sorted[i].value;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });
        for (std::size_t p = 0; p < order.size(); ++p) {
            if (p > 0 && distinct[order[p - 1]] != distinct[order[p]])
                ++rank;
            values[order[p]] = rank;
        }
        return;
    }
    std::sort(sorted.begin(), sorted.end(), PartBefore);
    std::vector<std::pair<std::string, std::uint32_t>> tied;
    for (std::size_t run = 0; run < sorted.size();) {
        std::size_t next = run + 1;
        while (next < sorted.size() && SamePart(sorted[next], sorted[run]))
            ++next;
        if (run > 0)
            ++rank;
        if (next - run == 1 || !sorted[run].longer) {
            for (std::size_t i = run; i < next; ++i)
                values[sorted[i].value] = rank;
        } else {
            // Keys that agree on their first bytes: ordered by the whole keys.
            tied.clear();
            for (std::size_t i = run; i < next; ++i)
                tied.emplace_back(WholeKey(collator.get(), CollatedText(distinct[sorted[i].value])), sorted[i].value);
            std::sort(tied.begin(), tied.end());
            for (std::size_t i = 0; i < tied.size(); ++i) {
                if (i > 0 && tied[i].first != tied[i - 1].first)
                    ++rank;
                values[tied[i].second] = rank;
            }
        }
        run = next;
    }
}

}  // namespace

RowList SortedRows(const ExtractTable& table, std::size_t rows, std::size_t column, bool descending,
                   const std::atomic<bool>& stop)
{
    // valueOf[r]: row r's distinct value; empty when each row is its own value.
    std::vector<std::uint32_t> valueOf;
    // A column whose first rows repeat few values (an order number, an e-mail address) is taken
    // as it is: looking for repeats there would cost more than it saves.
    const std::size_t sample = std::min<std::size_t>(rows, kDistinctSample);
    DistinctCells sampled(sample);
    for (std::size_t r = 0; r < sample; ++r)
        sampled.Add(table.cell(r, column));
    std::optional<ColumnValues> found;
    if (sampled.Values().size() * 2 > sample) {
        found.emplace(table, column, rows);
    } else {
        valueOf.resize(rows);
        DistinctCells cells(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            if (r % kStopCheckRows == 0 && stop)
                return {};
            valueOf[r] = cells.Add(table.cell(r, column));
        }
        found.emplace(std::move(cells.Values()));
    }
    const ColumnValues& distinct = *found;
    const auto valueAt = [&valueOf](std::size_t r) { return valueOf.empty() ? r : std::size_t(valueOf[r]); };

    const QLocale locale;
    const DateReader dates(locale);
    // Each value's group, and its number, date's day or text's place in collation order.
    std::vector<Group> groups(distinct.size(), kEmpty);
    std::vector<double> values(distinct.size(), 0.0);
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        if ((i + 1) % kStopCheckRows == 0 && stop)
            return {};
        const std::string_view value = distinct[i];
        if (Trimmed(value).empty())
            groups[i] = kEmpty;
        else if (ParseNumber(value, locale, values[i]))
            groups[i] = kNumber;
        else if (dates.Parse(value, values[i]))
            groups[i] = kDate;
        else
            groups[i] = kText;
    }
    if (stop)
        return {};
    RankTexts(locale, distinct, groups, values, stop);
    if (stop)
        return {};

    // Each distinct value's place in the order (equal values share one; empty cells last), then
    // the rows counted into their places in file order: stable, and linear in the rows.
    std::vector<std::uint32_t> place(distinct.size());
    std::uint32_t places = 0;
    std::uint32_t lastFilled = 0;  // one past the last place of a value that is not empty
    {
        struct Entry {
            double value;
            std::uint32_t distinct;
            Group group;
        };
        std::vector<Entry> byKey(distinct.size());
        for (std::size_t i = 0; i < byKey.size(); ++i)
            byKey[i] = {values[i], static_cast<std::uint32_t>(i), groups[i]};
        std::vector<double>().swap(values);
        std::vector<Group>().swap(groups);
        std::sort(byKey.begin(), byKey.end(), [](const Entry& x, const Entry& y) {
            return x.group != y.group ? x.group < y.group : x.value < y.value;
        });
        for (std::size_t i = 0; i < byKey.size(); ++i) {
            const Entry& key = byKey[i];
            if (i > 0)
                places += key.group != byKey[i - 1].group || key.value != byKey[i - 1].value;
            place[key.distinct] = places;
            if (key.group != kEmpty)
                lastFilled = places + 1;
        }
        if (!byKey.empty())
            ++places;
    }
    if (descending)
        for (std::uint32_t& p : place)
            if (p < lastFilled)
                p = lastFilled - 1 - p;
    if (stop)
        return {};

    std::vector<std::uint32_t> start(places + 1, 0);
    for (std::size_t r = 0; r < rows; ++r)
        ++start[place[valueAt(r)] + 1];
    for (std::size_t p = 1; p < start.size(); ++p)
        start[p] += start[p - 1];
    RowList order(rows);
    for (std::size_t r = 0; r < rows; ++r)
        order[start[place[valueAt(r)]]++] = static_cast<std::uint32_t>(r);
    return order;
}

CellMatcher::CellMatcher(const QString& text) : text_(text)
{
    const QString folded = text.toCaseFolded();
    ascii_ = !text.isEmpty();
    for (const QChar c : folded)
        ascii_ = ascii_ && c.unicode() < 0x80;
    folded_ = folded.toStdString();
}

bool CellMatcher::operator()(std::string_view cell) const
{
    if (ascii_)
        return ContainsNoCase(cell, folded_);
    // A letter beyond ASCII is only ever held by a cell with bytes beyond ASCII, which is rare;
    // there Qt folds the case.
    bool plain = true;
    for (const char c : cell)
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    return !plain && CellString(cell).contains(text_, Qt::CaseInsensitive);
}

RowFilter ParseFilter(const QString& typed, const QStringList& headings)
{
    RowFilter filter;
    filter.text = typed;
    const qsizetype colon = typed.indexOf(QChar(u':'));
    if (colon > 0) {
        const QString name = typed.left(colon).trimmed();
        for (int k = 0; k < headings.size(); ++k) {
            if (headings[k].trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                filter.column = k;
                filter.text = typed.mid(colon + 1).trimmed();
                break;
            }
        }
    }
    return filter;
}

bool Narrows(const RowFilter& narrower, const RowFilter& wider)
{
    return narrower.column == wider.column && narrower.text.contains(wider.text, Qt::CaseInsensitive);
}

RowList FilterRows(const ExtractTable& table, const RowList& from, const RowFilter& filter,
                   const std::atomic<bool>& stop)
{
    if (filter.empty())
        return from;
    RowList kept;
    const CellMatcher holds(filter.text);
    std::vector<std::string_view> cells;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (i % kStopCheckRows == 0 && stop)
            return {};
        const std::uint32_t r = from[i];
        bool found = false;
        if (filter.column >= 0) {
            found = holds(table.cell(r, static_cast<std::size_t>(filter.column)));
        } else {
            table.cells(r, cells);
            for (const std::string_view cell : cells)
                if ((found = holds(cell)))
                    break;
        }
        if (found)
            kept.push_back(r);
    }
    return kept;
}

}  // namespace kestrune
