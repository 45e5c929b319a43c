// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a table as a spreadsheet file: RFC 4180 CSV, and Excel workbooks (.xlsx) through
// libxlsxwriter. Both write a heading row first, then the rows in the order given.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kestrune {

// Why rows cannot be written from an extract file changed since it was shown (ESTALE).
inline constexpr const char* kTableChanged = "the extract file has changed since it was shown; show it again";

struct TableToWrite {
    std::vector<std::string> headings;  // UTF-8; their number is the column count
    std::size_t rowCount = 0;
    // Fills the fields (UTF-8) of the i-th row to write; fewer than the columns leave the rest
    // empty, more are not written. Returns 0, or an errno that ends the writing (ESTALE: the
    // file the rows come from has changed).
    std::function<int(std::size_t i, std::vector<std::string>& fields)> row;
    // CSV for a spreadsheet: a value a spreadsheet would run as a formula (one beginning with
    // "=", "+", "-", "@", a tab or CR) gets an apostrophe in front. Off, values stay whole.
    bool guardFormulas = false;
};

// Appends one CSV line: fields separated by commas, a field quoted (its quotes doubled) when it
// holds a comma, a double quote, CR or LF; the line ends in CR LF. With guardFormulas, a field a
// spreadsheet would take for a formula gets an apostrophe in front (see MayRunAsFormula).
bool MayRunAsFormula(std::string_view field);
void AppendCsvRow(std::string& out, const std::vector<std::string>& fields, std::size_t columns,
                  bool guardFormulas = false);

// Writes the table as CSV in UTF-8 to the file at path, replacing it whole or leaving it as it
// was.
Status WriteCsvFile(const std::string& path, const TableToWrite& table);
// The same CSV to a descriptor (standard output).
Status WriteCsv(int fd, const TableToWrite& table);

// Writes the table as an .xlsx workbook of one worksheet, replacing the file whole or leaving it
// as it was: the headings bold, the heading row frozen, a value that ReadsBackAsNumber a number
// cell and every other value a text cell (line breaks kept, wrapped), each column as wide as its
// longest line, within bounds. More rows than a
// worksheet holds, or a value longer than a cell holds, are refused (Invalid), never cut.
Status WriteXlsxFile(const std::string& path, const TableToWrite& table);

// For a format's writer: a failure it returns (an errno, or one of the spreadsheet's own) as a
// Status; ESTALE says kTableChanged.
Status TableWriterStatus(int error);
// Writes through writeTo (returning 0 or such a failure) to a temporary file renamed over path,
// so the file is replaced whole or left as it was.
Status WriteTableFile(const std::string& path, const TableToWrite& table, int (*writeTo)(int fd, const TableToWrite&));

// Whether a value, written as a number, reads back as the same text: an optional "-", digits
// without a leading zero (but "0" and "0.5"), an optional fraction that does not end in 0, at
// most 15 significant digits, no "+", no exponent, no "-0".
bool ReadsBackAsNumber(std::string_view value);

}  // namespace kestrune
