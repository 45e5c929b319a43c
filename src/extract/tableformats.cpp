// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/tableformats.h"

#include "extract/jsonwriter.h"

namespace kestrune {

const std::vector<TableFormat>& TableFormats()
{
    static const std::vector<TableFormat> formats = {
        {"json", ".json", "JSON Lines files (*.json)|*.json", "", "",
         "JSON Lines: the heading row, then one array of strings per record, its values\n"
         "whole, every row padded with empty strings to the column count",
         "", "", false, false, WriteJsonLinesFile, WriteJsonLines},
        {"csv", ".csv", "CSV files (*.csv)|*.csv", "Save As C&SV...", "mnuSaveCsv",
         "RFC 4180 CSV in UTF-8 (CR LF line ends): the heading row, then every record\n"
         "with its values whole, as many columns as the widest record has fields",
         "", "", true, true, WriteCsvFile, WriteCsv},
        {"xlsx", ".xlsx", "Excel workbooks (*.xlsx)|*.xlsx", "Save As &Excel...", "mnuSaveExcel",
         "the same rows as an Excel workbook written to OUT (headings bold, the heading\n"
         "row frozen), which is replaced whole or left as it was; \"-\": standard output",
         "OUT", "workbook", false, true, WriteXlsxFile, nullptr},
    };
    return formats;
}

}  // namespace kestrune
