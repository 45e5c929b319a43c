// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table view's orders: rows sorted by a column and rows kept by the filter, computed from the
// table's cells on a worker thread (the functions touch no widget), with a flag to stop early.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extractreader.h"

namespace kestrune {

using RowList = std::vector<std::uint32_t>;  // table row numbers

// The first `rows` rows of the table sorted by a column, stable (equal cells keep file order).
// A cell that is a number sorts as a number, one that is a date in the locale's short format as
// a date, any other by the locale's collation (ICU's, as QCollator uses it) with letter case
// aside, as spreadsheets sort; spaces around a value do not count. Ascending, numbers come
// before dates and dates before text (descending, the other way round), and empty cells come
// last either way. Empty when stopped. Linear in the rows but for the distinct values' order.
RowList SortedRows(const ExtractTable& table, std::size_t rows, std::size_t column, bool descending,
                   const std::atomic<bool>& stop);

// What the filter box asks for: text to find in any field, or with "heading:text" in the column
// of that heading (compared without regard to case). Typed text whose part before the first ":"
// names no column is looked for whole.
struct RowFilter {
    int column = -1;  // -1: any
    QString text;
    bool empty() const { return text.isEmpty(); }
};
RowFilter ParseFilter(const QString& typed, const QStringList& headings);

// Whether a filter keeps every row the other keeps (it looks for the same or longer text in the
// same place), so it need only look at the other's rows.
bool Narrows(const RowFilter& narrower, const RowFilter& wider);

// Whether a cell holds a text, without regard to case: byte by byte for ASCII text, through Qt's
// case folding otherwise.
class CellMatcher {
public:
    explicit CellMatcher(const QString& text);  // not empty
    bool operator()(std::string_view cell) const;

private:
    QString text_;
    std::string folded_;
    bool ascii_ = false;
};

// Those of `from` (in their order) whose cells hold the filter's text, without regard to case.
// Empty when stopped.
RowList FilterRows(const ExtractTable& table, const RowList& from, const RowFilter& filter,
                   const std::atomic<bool>& stop);

// A cell's text as the table shows it (UTF-8 when valid, otherwise Latin-1).
QString CellString(std::string_view bytes);

}  // namespace kestrune
