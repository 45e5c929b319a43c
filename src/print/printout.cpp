#include "print/printout.h"

#include <string>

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
            if (gathered.size() > 2 && gathered.back() == '"')
                break;
        }
        if (!record(std::string_view(gathered)))
            return;
    }
}

}  // namespace

bool LayOutExtractFile(Printer& printer, std::string_view fileBytes, std::string_view path, std::string_view date,
                      int copies)
{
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
            if (record.size() > 2)
                readable = SplitRecord(record, [&](std::string_view field) { PrintField(printer, field); });
            printer.Print({}, true);
            return readable && !printer.Failed();
        });
    }
    if (!readable || printer.Failed()) {
        printer.Abort();
        return false;
    }
    return printer.EndDoc();
}

bool LayOutParseText(Printer& printer, std::string_view text, std::string_view date, int copies)
{
    for (int copy = 0; copy < copies; ++copy) {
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
        if (printer.Failed()) {
            printer.Abort();
            return false;
        }
        if (!printer.EndDoc())
            return false;
    }
    return true;
}

}  // namespace kestrune
