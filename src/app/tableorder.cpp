#include "app/tableorder.h"

#include <QCollator>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace kestrune {
namespace {

constexpr std::size_t kStopCheckRows = 1 << 14;

enum Group : std::uint8_t { kNumber, kDate, kText, kEmpty };

struct SortKey {
    Group group = kEmpty;
    double value = 0;  // the number, the date's day, or the text's place in collation order
};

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

struct ViewHash {
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// ASCII letters folded to lower case; other bytes as they are.
inline unsigned char Fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

bool ContainsFoldedAscii(std::string_view hay, std::string_view needle)
{
    if (needle.size() > hay.size())
        return false;
    const auto first = static_cast<unsigned char>(needle.front());
    const std::size_t last = hay.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (Fold(static_cast<unsigned char>(hay[i])) != first)
            continue;
        std::size_t k = 1;
        while (k < needle.size() && Fold(static_cast<unsigned char>(hay[i + k])) == static_cast<unsigned char>(needle[k]))
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

}  // namespace

QString CellString(std::string_view bytes)
{
    const ShownBytes shown = ShownCellBytes(bytes);
    const auto size = static_cast<qsizetype>(shown.bytes.size());
    return shown.utf8 ? QString::fromUtf8(shown.bytes.data(), size) : QString::fromLatin1(shown.bytes.data(), size);
}

RowList SortedRows(const ExtractTable& table, std::size_t rows, std::size_t column, bool descending,
                   const std::atomic<bool>& stop)
{
    // Each distinct value is read once: export files repeat their values a great deal.
    std::unordered_map<std::string_view, std::uint32_t, ViewHash> index;
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> valueOf(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        if (r % kStopCheckRows == 0 && stop)
            return {};
        const std::string_view cell = table.cell(r, column);
        const auto [it, added] = index.try_emplace(cell, static_cast<std::uint32_t>(distinct.size()));
        if (added)
            distinct.push_back(cell);
        valueOf[r] = it->second;
    }
    index = {};

    const QLocale locale;
    const DateReader dates(locale);
    std::vector<SortKey> keys(distinct.size());
    std::vector<std::uint32_t> texts;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        SortKey& key = keys[i];
        if (Trimmed(distinct[i]).empty())
            key.group = kEmpty;
        else if (ParseNumber(distinct[i], locale, key.value))
            key.group = kNumber;
        else if (dates.Parse(distinct[i], key.value))
            key.group = kDate;
        else {
            key.group = kText;
            texts.push_back(static_cast<std::uint32_t>(i));
        }
    }
    if (stop)
        return {};
    {
        QCollator collator(locale);
        std::vector<QCollatorSortKey> collation;
        collation.reserve(texts.size());
        for (const std::uint32_t i : texts)
            collation.push_back(collator.sortKey(CellString(distinct[i])));
        if (stop)
            return {};
        std::vector<std::uint32_t> place(texts.size());
        std::iota(place.begin(), place.end(), 0);
        std::stable_sort(place.begin(), place.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return collation[a].compare(collation[b]) < 0; });
        // Values that collate equal share a place.
        double rank = 0;
        for (std::size_t p = 0; p < place.size(); ++p) {
            if (p > 0 && collation[place[p - 1]].compare(collation[place[p]]) != 0)
                ++rank;
            keys[texts[place[p]]].value = rank;
        }
    }
    if (stop)
        return {};

    RowList order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const SortKey& x = keys[valueOf[a]];
        const SortKey& y = keys[valueOf[b]];
        if (x.group == kEmpty || y.group == kEmpty)
            return x.group != kEmpty && y.group == kEmpty;
        if (x.group != y.group)
            return descending ? x.group > y.group : x.group < y.group;
        return descending ? x.value > y.value : x.value < y.value;
    });
    if (stop)
        return {};
    return order;
}

RowFilter ParseFilter(const QString& typed, const QStringList& headings)
{
    RowFilter filter;
    filter.text = typed;
    const qsizetype colon = typed.indexOf(QChar(':'));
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
    const QString folded = filter.text.toCaseFolded();
    bool ascii = true;
    for (const QChar c : folded)
        ascii = ascii && c.unicode() < 0x80;
    const std::string needle = folded.toStdString();
    auto holds = [&](std::string_view cell) {
        if (ascii)
            return ContainsFoldedAscii(cell, needle);
        // Beyond ASCII, Qt folds the case.
        return CellString(cell).contains(filter.text, Qt::CaseInsensitive);
    };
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
