// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two printouts, laid out on a Printer.

#include <string_view>

#include "extract/extractreader.h"

namespace kestrune {

class Printer;

// How the report shows its records.
struct ReportOptions {
    // Each field beside its heading (ColumnHeading), as a record form shows a record; none: the
    // fields alone.
    const Headings* headings = nullptr;
    bool pageNumbers = false;  // "page N of M" at the foot of every page
};

// An extract file as a report: the heading with the path and the date, then every record's
// fields one per line, long fields wrapped at spaces, an empty line after each record; the
// records `copies` times under one heading, in one document. False when the printer failed or a
// record could not be read (the document is then aborted).
bool LayOutExtractFile(Printer& printer, std::string_view fileBytes, std::string_view path, std::string_view date,
                      int copies, const ReportOptions& options = {});

// The parse window's text as running text wrapped at spaces, each wrapped line starting with a
// tab, then an empty line and "Printed " with the date; one document per copy. In the fixed-pitch
// font, so that a listing's columns line up as in the window. The foot of every page names the
// e-mail (name, when there is one) and says "page N of M".
bool LayOutParseText(Printer& printer, std::string_view text, std::string_view date, int copies,
                     std::string_view name = {});

inline constexpr int kMargin = 720;                // the left margin of both printouts, and the top one of the report
inline constexpr int kParseTextTopMargin = 1440;
inline constexpr int kExtractRightReserve = 2160;  // text stays this much short of the page width
inline constexpr int kParseTextRightReserve = 3000;
inline constexpr double kParseTextPoints = 10;
inline constexpr int kHeadingGap = 360;  // between a heading's column and its value's

}  // namespace kestrune
