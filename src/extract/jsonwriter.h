// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a table as JSON Lines: the heading row, then one array of strings per row, its values
// whole, every row padded with empty strings to the column count.

#include <string>
#include <string_view>

#include "core/status.h"
#include "extract/tablewriter.h"

namespace kestrune {

// Appends text as a JSON string: '"', '\\' and control characters escaped, every other byte
// as it is.
void AppendJsonString(std::string& out, std::string_view text);

// Appends one JSON Lines row: an array of columns strings, fields beyond them left out, missing
// ones empty.
void AppendJsonRow(std::string& out, const std::vector<std::string>& fields, std::size_t columns);

// Writes the table as JSON Lines to a descriptor (standard output).
Status WriteJsonLines(int fd, const TableToWrite& table);
// The same to the file at path, replacing it whole or leaving it as it was.
Status WriteJsonLinesFile(const std::string& path, const TableToWrite& table);

}  // namespace kestrune
