#pragma once
// The two printouts, laid out on a Printer.

#include <string_view>

namespace kestrune {

class Printer;

// An extract file as a report: the heading with the path and the date, then every record's
// fields one per line, long fields wrapped at spaces, an empty line after each record; the
// records `copies` times under one heading, in one document. False when the printer failed or a
// record could not be read (the document is then aborted).
bool LayOutExtractFile(Printer& printer, std::string_view fileBytes, std::string_view path, std::string_view date,
                      int copies);

// The parse window's text as running text wrapped at spaces, each wrapped line starting with a
// tab, then an empty line and "Printed " with the date; one document per copy.
bool LayOutParseText(Printer& printer, std::string_view text, std::string_view date, int copies);

inline constexpr int kMargin = 720;                // the left margin of both printouts, and the top one of the report
inline constexpr int kParseTextTopMargin = 1440;
inline constexpr int kExtractRightReserve = 2160;  // text stays this much short of the page width
inline constexpr int kParseTextRightReserve = 3000;

}  // namespace kestrune
