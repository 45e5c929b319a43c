// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The formats a table is written in. The table window's Save As items and dialog and the options
// of kestrune-cli table are made from this one table: a new format is its writer in a file of
// its own and one row in TableFormats().

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "extract/tablewriter.h"

namespace kestrune {

struct TableFormat {
    std::string_view name;       // kestrune-cli table's option is --NAME
    std::string_view extension;  // with its dot: ".csv"
    std::string_view filter;     // the Save dialog's file type, "description|pattern"
    // The table window's Table menu item and its object name; empty: not offered there.
    std::string_view menuItem;
    std::string_view menuName;
    std::string_view help;  // the option's help in kestrune-cli table --help
    // What kestrune-cli's option names when the format can only be written to a file ("OUT"),
    // and what that file is called in its messages ("workbook"); empty: to standard output.
    std::string_view fileArgument;
    std::string_view fileNoun;
    // Whether values a spreadsheet would run as formulas can be guarded (--guard-formulas, the
    // Save dialog's check box).
    bool guardsFormulas = false;
    // Whether a record gives every field it has (as many columns as the widest record has fields),
    // or the columns the table view shows.
    bool everyField = false;
    Status (*writeFile)(const std::string& path, const TableToWrite& table) = nullptr;
    Status (*writeFd)(int fd, const TableToWrite& table) = nullptr;  // set when fileArgument is empty
};

// Every format, in the order the menu and the options list them.
const std::vector<TableFormat>& TableFormats();

}  // namespace kestrune
