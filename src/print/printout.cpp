// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/printout.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extract/extractreader.h"
#include "print/printer.h"

namespace kestrune {
namespace {

// How many bytes from the start of text fit in room: the most whole characters that do, and at
// least one character, so that every line takes something.
std::size_t FittingPrefix(Printer& printer, std::string_view text, int room)
{
    auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    std::size_t fits = 0, tooLong = text.size();  // text.substr(0, tooLong) is known not to fit
    while (tooLong - fits > 1) {
        const std::size_t mid = fits + (tooLong - fits) / 2;
        if (printer.TextWidth(text.substr(0, mid)) <= room)
            fits = mid;
        else
            tooLong = mid;
    }
    while (fits > 0 && fits < text.size() && continuation(fits))
        --fits;
    if (fits == 0)
        for (fits = 1; fits < text.size() && continuation(fits); ++fits) {
        }
    return fits;
}

// Prints a field on a line of its own, wrapped at spaces when it is not narrower than the limit;
// a word wider than the whole line is cut where the line ends.
void PrintField(Printer& printer, std::string_view field)
{
    const int limit = printer.Width() - kExtractRightReserve;
    if (printer.TextWidth(field) < limit) {
        printer.Print(field, true);
        return;
    }
    while (!field.empty()) {
        const std::size_t space = field.find(' ');
        std::string word;
        if (space != std::string_view::npos) {
            word.assign(field.substr(0, space + 1));
            field.remove_prefix(space + 1);
        } else {
            word.assign(field).append("\r\n");  // the line end closes the field's last line
            field = {};
        }
        if (printer.CurrentX() > 0 && printer.CurrentX() + printer.TextWidth(word) > limit)
            printer.Print({}, true);
        std::string_view piece = word;
        while (piece.size() > 1 && printer.CurrentX() + printer.TextWidth(piece) > limit) {
            const std::size_t cut = FittingPrefix(printer, piece, limit - printer.CurrentX());
            printer.Print(piece.substr(0, cut), true);
            piece.remove_prefix(cut);
        }
        printer.Print(piece, false);
    }
}

// Prints a value from x = left, wrapped at spaces before the limit; each of its own lines starts
// again at left; a word wider than the whole column is cut where the line ends. Ends the line.
void PrintValue(Printer& printer, std::string_view value, int left, int limit)
{
    bool firstLine = true;
    for (std::size_t from = 0; from <= value.size();) {
        std::size_t end = value.find('\n', from);
        const std::size_t next = end == std::string_view::npos ? value.size() + 1 : end + 1;
        if (end == std::string_view::npos)
            end = value.size();
        std::string_view line = value.substr(from, (end > from && value[end - 1] == '\r' ? end - 1 : end) - from);
        from = next;
        if (!firstLine)
            printer.Print({}, true);
        firstLine = false;
        printer.SetPosition(std::max(left, printer.CurrentX()), printer.CurrentY());
        while (!line.empty()) {
            const std::size_t space = line.find(' ');
            std::string_view word = line.substr(0, space == std::string_view::npos ? line.size() : space + 1);
            line.remove_prefix(word.size());
            if (printer.CurrentX() > left && printer.CurrentX() + printer.TextWidth(word) > limit) {
                printer.Print({}, true);
                printer.SetPosition(left, printer.CurrentY());
            }
            while (word.size() > 1 && printer.CurrentX() + printer.TextWidth(word) > limit) {
                const std::size_t cut = FittingPrefix(printer, word, std::max(1, limit - printer.CurrentX()));
                printer.Print(word.substr(0, cut), true);
                printer.SetPosition(left, printer.CurrentY());
                word.remove_prefix(cut);
            }
            printer.Print(word, false);
        }
    }
    printer.Print({}, true);
}

// A record as a record form shows it: each heading in bold in a column of its own, its value
// beside it. The column is as wide as the widest heading, up to a third of the line; a heading
// wider than that stands on a line of its own above its value.
// The headings of the columns and their widths in bold, measured once for the whole report.
struct HeadingColumn {
    const Headings& headings;
    std::vector<std::string> names;
    std::vector<int> widths;

    void Measure(Printer& printer, std::size_t count)
    {
        for (std::size_t k = names.size(); k < count; ++k) {
            names.push_back(ColumnHeading(headings, k));
            widths.push_back(printer.TextWidth(names.back()));
        }
    }
};

bool PrintRecordWithHeadings(Printer& printer, std::string_view record, HeadingColumn& headingColumn)
{
    std::vector<std::string> fields;
    if (!SplitRecord(record, [&](std::string_view field) { fields.emplace_back(field); }))
        return false;
    const int limit = printer.Width() - kExtractRightReserve;
    printer.SetBold(true);
    headingColumn.Measure(printer, fields.size());
    const std::vector<std::string>& names = headingColumn.names;
    int widest = 0;
    for (std::size_t k = 0; k < fields.size(); ++k)
        widest = std::max(widest, headingColumn.widths[k]);
    const int column = std::min(widest, limit / 3);
    const int valueLeft = column + kHeadingGap;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0)
            printer.SetBold(true);
        const bool fits = headingColumn.widths[k] <= column;
        if (fits)
            printer.Print(names[k], false);
        else
            PrintValue(printer, names[k], 0, limit);
        printer.SetBold(false);
        PrintValue(printer, fields[k], valueLeft, limit);
    }
    printer.SetBold(false);
    return true;
}

// Gathers the records of an extract file's text: lines (ended by LF or CR LF) joined with CR LF
// until the text is longer than 2 characters and ends with a double quote, or the text ends.
template <typename Record>
void ForEachRecordText(std::string_view text, Record&& record)
{
    std::string gathered;
    std::size_t pos = 0;
    while (pos < text.size()) {
        gathered.clear();
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
            end = end == std::string_view::npos ? text.size() : end;
            if (end > pos && text[end - 1] == '\r')
                --end;
            if (!gathered.empty())
                gathered += "\r\n";
            gathered.append(text.substr(pos, end - pos));
            pos = next;
            if (EndsRecord(gathered))
                break;
        }
        if (!record(std::string_view(gathered)))
            return;
    }
}

}  // namespace

bool LayOutExtractFile(Printer& printer, std::string_view fileBytes, std::string_view path, std::string_view date,
                      int copies, const ReportOptions& options)
{
    std::optional<HeadingColumn> headingColumn;
    if (options.headings)
        headingColumn.emplace(HeadingColumn{*options.headings, {}, {}});
    auto layOut = [&] {
        printer.SetFont("Arial", 12);
        printer.SetScale(-kMargin, -kMargin);
        printer.SetPosition(0, 0);
        printer.SetUnderline(true);
        printer.Print(std::string("Web Email Extraction ").append(path), false);
        printer.SetUnderline(false);
        printer.Print(std::string("     ").append(date), true);
        printer.Print({}, true);
        printer.Print({}, true);

        bool readable = true;
        for (int copy = 0; copy < copies && readable; ++copy) {
            ForEachRecordText(fileBytes, [&](std::string_view record) {
                if (record.size() > 2 || record == "\"\"") {
                    // A record stays on one page when it fits on one.
                    readable = printer.KeepTogether([&] {
                        if (options.headings)
                            return PrintRecordWithHeadings(printer, record, *headingColumn);
                        return SplitRecord(record, [&](std::string_view field) { PrintField(printer, field); });
                    });
                }
                printer.Print({}, true);
                return readable && !printer.Failed();
            });
        }
        return readable;
    };
    printer.SetPageFooter({});
    if (options.pageNumbers) {
        // Laid out once without drawing to learn how many pages there are.
        printer.BeginCount();
        const bool readable = layOut();
        const int pages = printer.EndCount();
        if (!readable) {
            printer.Abort();
            return false;
        }
        printer.SetPageFooter(
            [pages](int page) { return "page " + std::to_string(page) + " of " + std::to_string(pages); });
    }
    const bool readable = layOut();
    if (!readable || printer.Failed()) {
        printer.Abort();
        printer.SetPageFooter({});
        return false;
    }
    const bool ended = printer.EndDoc();
    printer.SetPageFooter({});
    return ended;
}

namespace {

// "NAME, page N of M" at the foot of every page; "page N of M" without a name.
std::function<std::string(int)> PageOfFooter(std::string_view name, int pages)
{
    std::string prefix = name.empty() ? std::string() : std::string(name).append(", ");
    return [prefix, pages](int page) {
        return prefix + "page " + std::to_string(page) + " of " + std::to_string(pages);
    };
}

void LayOutParseTextOnce(Printer& printer, std::string_view text, std::string_view date)
{
    printer.SetFont("Courier", kParseTextPoints);
    printer.SetScale(-kMargin, -kParseTextTopMargin);
    printer.SetPosition(0, 0);
    const int limit = printer.Width() - kParseTextRightReserve;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::size_t length = space == std::string_view::npos ? rest.size() : space + 1;
        const std::string_view word = rest.substr(0, length);
        rest.remove_prefix(length);
        if (printer.CurrentX() + printer.TextWidth(word) > limit) {
            printer.Print({}, true);
            printer.Print("\t", false);
        }
        printer.Print(word, false);
    }
    printer.Print({}, true);
    printer.Print({}, true);
    printer.Print(std::string("Printed ").append(date), true);
}

}  // namespace

bool LayOutParseText(Printer& printer, std::string_view text, std::string_view date, int copies,
                     std::string_view name)
{
    printer.SetPageFooter({});
    printer.BeginCount();
    LayOutParseTextOnce(printer, text, date);
    printer.SetPageFooter(PageOfFooter(name, printer.EndCount()));
    for (int copy = 0; copy < copies; ++copy) {
        LayOutParseTextOnce(printer, text, date);
        if (printer.Failed()) {
            printer.Abort();
            printer.SetPageFooter({});
            return false;
        }
        if (!printer.EndDoc()) {
            printer.SetPageFooter({});
            return false;
        }
    }
    printer.SetPageFooter({});
    return true;
}

}  // namespace kestrune
