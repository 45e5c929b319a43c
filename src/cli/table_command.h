// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "summary/summary.h"

namespace kestrune::cli {

class Output;
class TerminalProgress;

// kestrune-cli table [--json] FILE: returns the exit status.
int RunTable(const std::vector<std::string>& args);

// The summary as JSON Lines: the responses and the responses per day, then a line per column.
void WriteSummaryJson(const TableSummary& summary, Output& out);
// Summarises rows under headings (dates read in the order of the user's LC_TIME when the column
// does not say) and writes it; a table without dates is said on standard error under `name`.
// Returns the exit status. progress, when given, says the summarising on a terminal.
int PrintSummary(const std::vector<std::string>& headings, std::size_t rows, const RowCells& cells,
                 std::string_view name, Output& out, TerminalProgress* progress = nullptr);

inline constexpr const char* kTableUsage = "usage: kestrune-cli table [--json | --csv | --xlsx OUT | --summary] FILE | --form NAME";

}  // namespace kestrune::cli
