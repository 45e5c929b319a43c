// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/tablewriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <xlsxwriter.h>

#include "core/fileio.h"
#include "core/uniquefd.h"

namespace kestrune {
namespace {

// Failures of the writers beyond the system's.
constexpr int kTooManyRowsForSheet = -1;  // more rows than one worksheet holds
constexpr int kValueTooLongForCell = -2;  // a value longer than a worksheet cell holds
constexpr int kSpreadsheetFailed = -3;    // libxlsxwriter gave up

constexpr std::size_t kFlushAt = std::size_t(1) << 20;
// Excel's worksheet limits.
constexpr std::size_t kSheetRows = LXW_ROW_MAX;
constexpr std::size_t kCellCharacters = 32767;
// Column widths in characters.
constexpr double kMinColumnWidth = 6;
constexpr double kMaxColumnWidth = 60;

std::size_t Utf8Length(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The characters of the value's longest line.
std::size_t LongestLine(std::string_view utf8)
{
    std::size_t longest = 0;
    while (true) {
        const std::size_t lf = utf8.find('\n');
        std::string_view line = utf8.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        longest = std::max(longest, Utf8Length(line));
        if (lf == std::string_view::npos)
            return longest;
        utf8.remove_prefix(lf + 1);
    }
}

int WriteCsvTo(int fd, const TableToWrite& table)
{
    const std::size_t columns = table.headings.size();
    std::string out;
    out.reserve(kFlushAt + 4096);
    AppendCsvRow(out, table.headings, columns, table.guardFormulas);
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < table.rowCount; ++i) {
        if (const int error = table.row(i, fields))
            return error;
        AppendCsvRow(out, fields, columns, table.guardFormulas);
        if (out.size() >= kFlushAt) {
            if (!WriteAll(fd, out))
                return errno;
            out.clear();
        }
    }
    return WriteAll(fd, out) ? 0 : errno;
}

struct WorkbookCloser {
    lxw_workbook* workbook;
    ~WorkbookCloser()
    {
        if (workbook)
            workbook_close(workbook);
    }
};

int WriteXlsxTo(const std::string& path, const TableToWrite& table)
{
    const std::size_t columns = std::min<std::size_t>(table.headings.size(), LXW_COL_MAX);
    if (table.rowCount + 1 > kSheetRows)
        return kTooManyRowsForSheet;
    // Rows go straight to a temporary file: a million rows need no more memory than one.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    WorkbookCloser book{workbook_new_opt(path.c_str(), &options)};
    if (!book.workbook)
        return kSpreadsheetFailed;
    lxw_worksheet* sheet = workbook_add_worksheet(book.workbook, nullptr);
    lxw_format* bold = workbook_add_format(book.workbook);
    format_set_bold(bold);
    lxw_format* wrap = workbook_add_format(book.workbook);
    format_set_text_wrap(wrap);
    format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
    if (!sheet || !bold || !wrap)
        return kSpreadsheetFailed;

    std::vector<std::size_t> widths(columns, 0);
    std::string value;
    auto writeCell = [&](std::size_t row, std::size_t column, std::string_view text, lxw_format* format) {
        if (text.empty())
            return 0;
        if (Utf8Length(text) > kCellCharacters)
            return kValueTooLongForCell;
        widths[column] = std::max(widths[column], LongestLine(text));
        // A worksheet cell breaks lines at LF alone.
        value.clear();
        bool breaks = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue;
            breaks = breaks || text[i] == '\n' || text[i] == '\r';
            value += text[i] == '\r' ? '\n' : text[i];
        }
        if (breaks && !format)
            format = wrap;
        // A quantity sums and sorts as a number; "00123" or "1.50" stay as typed.
        const lxw_error status =
            row > 0 && ReadsBackAsNumber(value)
                ? worksheet_write_number(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                         std::strtod(value.c_str(), nullptr), format)
                : worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                         value.c_str(), format);
        return status == LXW_NO_ERROR ? 0 : kSpreadsheetFailed;
    };

    for (std::size_t k = 0; k < columns; ++k)
        if (const int error = writeCell(0, k, table.headings[k], bold))
            return error;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < table.rowCount; ++i) {
        if (const int error = table.row(i, fields))
            return error;
        for (std::size_t k = 0; k < columns && k < fields.size(); ++k)
            if (const int error = writeCell(i + 1, k, fields[k], nullptr))
                return error;
    }
    worksheet_freeze_panes(sheet, 1, 0);
    for (std::size_t k = 0; k < columns; ++k) {
        const double width = std::clamp(static_cast<double>(widths[k]) + 2, kMinColumnWidth, kMaxColumnWidth);
        worksheet_set_column(sheet, static_cast<lxw_col_t>(k), static_cast<lxw_col_t>(k), width, nullptr);
    }
    lxw_workbook* workbook = book.workbook;
    book.workbook = nullptr;
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : kSpreadsheetFailed;
}

}  // namespace

Status TableWriterStatus(int error)
{
    switch (error) {
    case kTooManyRowsForSheet:
        return Status::Failure(StatusKind::Invalid, "there are more records than a worksheet holds (1,048,575)");
    case kValueTooLongForCell:
        return Status::Failure(StatusKind::Invalid,
                               "a value is longer than a worksheet cell holds (32,767 characters)");
    case kSpreadsheetFailed:
        return Status::Failure(StatusKind::Invalid, "the workbook could not be written");
    case ESTALE:
        return Status::FromErrno(ESTALE, kTableChanged);
    default:
        return Status::FromErrno(error);
    }
}

Status WriteTableFile(const std::string& path, const TableToWrite& table, int (*writeTo)(int fd, const TableToWrite&))
{
    return TableWriterStatus(ReplaceFileVia(path, [&](const std::string& temporary) {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!fd.valid())
            return errno;
        if (const int error = writeTo(fd.get(), table))
            return error;
        return fd.close() == 0 ? 0 : errno;
    }));
}

// Whether a spreadsheet may take the field for a formula: it begins with = + - @, a tab or CR,
// or with the full-width = + - @ (U+FF1D, U+FF0B, U+FF0D, U+FF20) or the minus sign U+2212,
// which spreadsheets in East Asian locales turn into the operator as a cell is entered, and
// which Calc reads as a minus. A value seldom begins with them; a formula run costs far more
// than an apostrophe.
bool MayRunAsFormula(std::string_view field)
{
    if (field.empty())
        return false;
    if (std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        return true;
    for (const std::string_view wide : {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0", "\xE2\x88\x92"})
        if (field.substr(0, wide.size()) == wide)
            return true;
    return false;
}

void AppendCsvRow(std::string& out, const std::vector<std::string>& fields, std::size_t columns, bool guardFormulas)
{
    for (std::size_t k = 0; k < columns; ++k) {
        if (k > 0)
            out += ',';
        if (k >= fields.size())
            continue;
        const std::string& field = fields[k];
        const bool formula = guardFormulas && MayRunAsFormula(field);
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            if (formula)
                out += '\'';
            out += field;
            continue;
        }
        out += '"';
        if (formula)
            out += '\'';
        for (const char c : field) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

Status WriteCsv(int fd, const TableToWrite& table)
{
    return TableWriterStatus(WriteCsvTo(fd, table));
}

Status WriteCsvFile(const std::string& path, const TableToWrite& table)
{
    return WriteTableFile(path, table, WriteCsvTo);
}

Status WriteXlsxFile(const std::string& path, const TableToWrite& table)
{
    return TableWriterStatus(
        ReplaceFileVia(path, [&](const std::string& temporary) { return WriteXlsxTo(temporary, table); }));
}

bool ReadsBackAsNumber(std::string_view value)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string_view rest = value;
    if (!rest.empty() && rest.front() == '-')
        rest.remove_prefix(1);
    const std::size_t dot = rest.find('.');
    const std::string_view whole = rest.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (whole.empty() || !std::all_of(whole.begin(), whole.end(), digit) || (whole.size() > 1 && whole[0] == '0'))
        return false;
    if (dot != std::string_view::npos &&
        (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), digit) || fraction.back() == '0'))
        return false;
    if (value.front() == '-' && whole == "0" && fraction.empty())
        return false;  // "-0" reads back as 0
    // Significant digits: from the first that is not 0, fraction included.
    const std::string digits = std::string(whole) + std::string(fraction);
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos || digits.size() - first <= 15;
}

}  // namespace kestrune
