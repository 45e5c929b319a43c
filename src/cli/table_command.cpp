// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/table_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <charconv>
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <new>
#include <string_view>

#include "cli/intake_run.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/stdoutfile.h"
#include "core/fileio.h"
#include "core/profile.h"
#include "extract/extractreader.h"
#include "extract/jsonwriter.h"
#include "extract/tableformats.h"
#include "extract/tablewriter.h"
#include "extract/wholerecords.h"
#include "summary/summary.h"
#include "core/apppath.h"
#include "intake/formdata.h"
#include "intake/runcontext.h"

namespace kestrune::cli {
namespace {

constexpr const char* kTableAbout = R"(Shows an extract file as the table view shows it: a heading row, then one row per record.

The headings come from the header file beside FILE (FILE's name then ".hdr"; while that is
missing, one of an earlier version: the name up to and including the first "." of the file's
own name, then "hdr"); columns it does not name are headed "Field 1",
"Field 2" and so on. The columns are as many as the widest record has fields, in every output,
so a field a form added later is shown with its values. The table view
shows the first 100 bytes of each field. Values are decoded as UTF-8 when valid, else as Latin-1.
FILE "-" reads standard input (no header file).
--form NAME shows the form's database table (its Database= and Table=) in place of a file, also
with --summary: its columns are the headings, then received, sender, subject, message_id, exported_at, response_id;
the password of a PostgreSQL database comes from ~/.pgpass (or PGPASSFILE).
)";

constexpr const char* kTableAfter = R"(Without an option the table is aligned for reading: columns are padded to their widest cell,
at most 40 characters (longer cells end in "..."), line breaks inside a cell show as a pilcrow;
only there is a value cut. --json, --csv and --xlsx carry every value whole: CSV is a data
format, and a value such as =HYPERLINK(...) stays as it is unless --guard-formulas is given.

--summary prints the figures of the table window's Summary tab as JSON Lines: first
{"responses": n, "per_day": [["2026-12-01", n], ...]} (days with responses, read from the
column headed Date or Received, else the first column of dates; none: an empty list, and a
note on standard error), then one line per column: {"column": heading, "filled": n,
"distinct": n, "top": [[value, count], ...]} with its 10 most frequent answers (a value merged
with " ; " counts once for each choice), and for a column of numbers (95% of its filled values
numbers such as 12 or -3.50; 02134 is a code) "numbers": {"min", "max", "mean", "median"}. The
columns are as many as the widest record has fields, as in the window, each value counted by its
first 100 bytes. Dates read: the date field as written (3/4/2026: day and month in the order
of the file's dates, else of LC_TIME), 2026-12-01, and e-mail dates (Tue, 1 Dec 2026 ...).

Exit status: 0 when the whole file was shown, 1 when it could not be read or a record ends in
a lone opening quote (the rows before that record are shown), 2 for bad usage.
)";

constexpr std::size_t kTextColumnCap = 40;  // characters; a cell is at most 100

// A cell as one line of text for people: line breaks as a pilcrow, other control characters
// as spaces, cut to the cap with "...".
std::string TextCell(std::string_view cell)
{
    std::string utf8;
    AppendCellUtf8(utf8, cell);
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80 && ++chars > kTextColumnCap) {
            // Too long: keep room for the ellipsis.
            std::size_t keep = out.size();
            for (std::size_t n = 0; n < 3; ++n) {
                do
                    --keep;
                while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80);
            }
            out.resize(keep);
            out += "...";
            return out;
        }
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
            ++i;
            out += "\xC2\xB6";
        } else if (c == '\r' || c == '\n') {
            out += "\xC2\xB6";
        } else if (c < 0x20) {
            out += ' ';
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::size_t CharCount(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> HeadingRow(const Headings& headings, std::size_t columns)
{
    std::vector<std::string> row;
    row.reserve(columns);
    for (std::size_t k = 0; k < columns; ++k)
        row.push_back(ColumnHeading(headings, k));
    return row;
}

// The format asked for, and the file it goes to when it is written to one.
struct ChosenFormat {
    const TableFormat* format = nullptr;
    std::string file;
};

// Writes the rows in the format chosen, to standard output or to its file; a file of "-" is
// written aside and then copied to standard output.
Status WriteRows(const ChosenFormat& chosen, const TableToWrite& rows)
{
    const TableFormat& format = *chosen.format;
    if (format.writeFd)
        return format.writeFd(1, rows);
    if (!IsStandardOutput(chosen.file))
        return format.writeFile(chosen.file, rows);
    if (std::string refusal = BinaryOutputRefusal("a " + std::string(format.fileNoun)); !refusal.empty())
        return Status::Failure(StatusKind::Invalid, std::move(refusal));
    return WriteThroughStandardOutput("table" + std::string(format.extension),
                                      [&](const std::string& path) { return format.writeFile(path, rows); });
}

std::string WhereWritten(const ChosenFormat& chosen)
{
    return chosen.format->writeFd || IsStandardOutput(chosen.file) ? std::string("standard output") : chosen.file;
}

// "--a, --b and --c".
std::string OptionsSaid(const std::vector<std::string>& names, std::string_view last)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? std::string(last) : ", ") + names[i];
    return text;
}

void WriteText(const ExtractTable& table, const std::vector<std::string>& headingRow, Output& out)
{
    const std::size_t columns = table.columnCount();
    if (columns == 0)
        return;  // no record: nothing to line up
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t k = 0; k < columns; ++k)
        widths[k] = CharCount(TextCell(headingRow[k]));
    std::vector<std::string_view> cells;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        table.cells(r, cells);
        for (std::size_t k = 0; k < cells.size(); ++k)
            if (!cells[k].empty())
                widths[k] = std::max(widths[k], CharCount(TextCell(cells[k])));
    }

    std::string& buf = out.buffer();
    auto writeRow = [&](auto cellAt) {
        std::size_t pending = 0;  // padding owed, written only when another cell follows
        for (std::size_t k = 0; k < columns; ++k) {
            const std::string text = TextCell(cellAt(k));
            if (k > 0)
                pending += 2;
            if (!text.empty()) {
                buf.append(pending, ' ');
                buf += text;
                pending = 0;
            }
            pending += widths[k] - CharCount(text);
        }
        buf += '\n';
        out.maybeFlush();
    };
    writeRow([&](std::size_t k) { return std::string_view(headingRow[k]); });
    const std::vector<std::string> rule = [&] {
        std::vector<std::string> dashes;
        for (const std::size_t w : widths)
            dashes.emplace_back(w, '-');
        return dashes;
    }();
    writeRow([&](std::size_t k) { return std::string_view(rule[k]); });
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        table.cells(r, cells);
        writeRow([&](std::size_t k) { return k < cells.size() ? cells[k] : std::string_view(); });
    }
}


// A number for JSON: as short as reads back the same.
void AppendJsonNumber(std::string& out, double value)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, error == std::errc() ? static_cast<std::size_t>(end - text) : 0);
}

// Which way the user's LC_TIME writes a numeric date: day first or month first.
DateOrder LocaleDateOrder()
{
    DateOrder order = DateOrder::MonthDayYear;
    if (const locale_t time = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
        const std::string_view format = ::nl_langinfo_l(D_FMT, time);
        const std::size_t day = format.find("%d"), month = format.find("%m");
        if (day != std::string_view::npos && month != std::string_view::npos && day < month)
            order = DateOrder::DayMonthYear;
        ::freelocale(time);
    }
    return order;
}

}  // namespace

// The summary's lines: its first (responses and days) when asked, then one per column.
void WriteSummaryJson(const TableSummary& summary, bool first, Output& out)
{
    std::string& buf = out.buffer();
    if (first) {
        buf += "{\"responses\": " + std::to_string(summary.responses) + ", \"per_day\": [";
        for (std::size_t i = 0; i < summary.perDay.size(); ++i) {
            if (i > 0)
                buf += ", ";
            buf += "[\"" + DayText(summary.perDay[i].day) + "\", " + std::to_string(summary.perDay[i].count) + "]";
        }
        buf += "]}\n";
    }
    for (const ColumnSummary& column : summary.columns) {
        buf += "{\"column\": ";
        AppendJsonString(buf, column.heading);
        buf += ", \"filled\": " + std::to_string(column.filled) + ", \"distinct\": " + std::to_string(column.distinct) +
               ", \"top\": [";
        for (std::size_t i = 0; i < column.top.size(); ++i) {
            if (i > 0)
                buf += ", ";
            buf += '[';
            AppendJsonString(buf, column.top[i].value);
            buf += ", " + std::to_string(column.top[i].count) + "]";
        }
        buf += ']';
        if (column.numbers) {
            const NumberFigures& n = *column.numbers;
            buf += ", \"numbers\": {\"min\": ";
            AppendJsonNumber(buf, n.min);
            buf += ", \"max\": ";
            AppendJsonNumber(buf, n.max);
            buf += ", \"mean\": ";
            AppendJsonNumber(buf, n.mean);
            buf += ", \"median\": ";
            AppendJsonNumber(buf, n.median);
            buf += '}';
        }
        buf += "}\n";
        out.maybeFlush();
    }
}

int PrintSummary(const std::vector<std::string>& headings, std::size_t rows, const RowCells& cells,
                 std::string_view name, Output& out, TerminalProgress* progress)
{
    SummaryOptions options;
    options.dateOrder = LocaleDateOrder();
    // A slice of the columns at a time, each written before the next is counted: a column's
    // tally is far bigger than the few bytes a field takes in the file, so a record of millions
    // of fields is summarised in memory of a sixteenth of them. Every slice reads every row.
    options.columnCount = std::max<std::size_t>(4096, (headings.size() + 15) / 16);
    TableSummary summary;
    if (progress)
        progress->Show(std::string(name) + ": " + std::to_string(rows) + " records read, summarising");
    do {
        try {
            summary = Summarise(headings, rows, cells, options);
        } catch (const std::bad_alloc&) {
            Output::say(name, Status::FromErrno(ENOMEM).Text() + ": not summarised");
            return 1;
        }
        if (progress && options.firstColumn == 0)
            progress->Clear();
        WriteSummaryJson(summary, options.firstColumn == 0, out);
        options.firstColumn += options.columnCount;
    } while (options.firstColumn < headings.size());
    if (summary.dateColumn < 0 && rows > 0)
        Output::say(name, "no column of dates: per_day is empty");
    else if (summary.undated > 0)
        Output::say(name, std::to_string(summary.undated) + " of " + std::to_string(rows) + " responses without a date that can be read");
    return out.finish() ? 0 : 1;
}

namespace {
// A form's database table, shown as an extract file is.
int ShowFormData(const std::string& formName, const ChosenFormat& chosen, bool guardFormulas, bool summary)
{
    const AppPaths paths = ResolveAppPaths();
    if (const Status refused = ProfileReadable(paths.iniFile); !refused.ok()) {
        Output::say(paths.iniFile, ConfigurationRefusedText(refused.Text()));
        return 1;
    }
    const FormSet forms = LoadUsableForms(paths.appPath, paths.iniFile);
    const Form* form = forms.Find(formName);
    if (!form)
        throw UsageError("no form \"" + formName + "\" can be used");
    if (form->database.empty())
        throw UsageError("form \"" + form->name + "\" has no Database: show its export file " + form->exportName);
    // The rows are read one by one; only the summary keeps them, packed, as it needs them all.
    FormData data;
    if (const Status read = OpenFormData(*form, paths.appPath, paths.iniFile, {}, data); !read.ok()) {
        Output::say(read.Text());
        return 1;
    }
    const std::string name = "form \"" + form->name + "\"";
    if (summary) {
        std::string bytes;
        std::vector<std::size_t> ends;  // where each cell ends in bytes, row after row
        const std::size_t columns = data.columns.size();
        std::vector<std::string> row;
        try {
            ends.reserve(data.count * columns);
            while (data.rows->Next(row))
                for (const std::string& value : row)
                    ends.push_back((bytes += value).size());
        } catch (const std::bad_alloc&) {
            Output::say(name, Status::FromErrno(ENOMEM).Text() + ": not summarised");
            return 1;
        }
        if (!data.rows->status().ok()) {
            Output::say(data.rows->status().Text());
            return 1;
        }
        Output out;
        return PrintSummary(data.columns, columns ? ends.size() / columns : 0,
                            [&](std::size_t i, std::vector<std::string_view>& cells) {
                                cells.clear();
                                for (std::size_t k = i * columns; k < (i + 1) * columns; ++k) {
                                    const std::size_t begin = k ? ends[k - 1] : 0;
                                    cells.emplace_back(bytes.data() + begin, ends[k] - begin);
                                }
                            },
                            name, out);
    }
    if (chosen.format) {
        TableToWrite rows;
        rows.headings = data.columns;
        rows.rowCount = data.count;  // of the same moment as the rows
        rows.row = [&data](std::size_t, std::vector<std::string>& fields) {
            return data.rows->Next(fields) ? 0 : EIO;
        };
        rows.guardFormulas = guardFormulas;
        const Status written = WriteRows(chosen, rows);
        if (!data.rows->status().ok()) {
            Output::say(data.rows->status().Text());
            return 1;
        }
        if (!written.ok()) {
            Output::say(WhereWritten(chosen), written.Text());
            return 1;
        }
        return 0;
    }
    // The text lines up columns, so every row is looked at twice: the records go to a temporary
    // file and are read back as an extract file is, holding no more than showing one does.
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Close> records(std::tmpfile());
    std::size_t count = 0;
    Status copied = records ? WriteFormDataRecords(*data.rows, records.get(), count) : Status::FromErrno(errno);
    data.Close();
    if (copied.ok() && std::fseek(records.get(), 0, SEEK_SET) != 0)
        copied = Status::FromErrno(errno);
    ExtractTable table;
    if (copied.ok()) {
        try {
            if (const ExtractReadResult read = ReadExtractDescriptor(fileno(records.get()), table);
                read.status == ExtractStatus::CannotRead)
                copied = read.failure;
        } catch (const std::bad_alloc&) {
            copied = Status::FromErrno(ENOMEM);
        }
    }
    if (!copied.ok()) {
        Output::say(name, copied.kind() == StatusKind::System ? "a temporary file: " + copied.Text() : copied.Text());
        return 1;
    }
    Output out;
    WriteText(table, HeadingRow(FormDataHeadings(data.columns), table.columnCount()), out);
    return out.finish() ? 0 : 1;
}

}  // namespace

namespace {

// Reads the extract file (or standard input) as the format asks, and shows or writes it.
int ShowExtractFile(const std::string& file, const ChosenFormat& chosen, bool guardFormulas, bool summary)
{
    const bool isStdin = file == "-";
    const std::string name = isStdin ? "standard input" : file;
    Headings headings;
    if (!isStdin) {
        const std::string header = HeaderFilePath(file);
        if (const Status read = ReadHeadings(header, headings); !read.ok())
            Output::say(header, read.Text() + "; the headings are not read");
    }
    ExtractTable table;
    ExtractReadResult result;
    // A format that is written gets every value whole: the records are found again in what was
    // read. Every output has every field, as the table window shows them: a form's records grow a
    // column when it learns a field, and the first record is often older than that.
    ExtractReadHooks hooks;
    hooks.everyField = true;
    TerminalProgress progress(false);  // how far --summary of a large file is
    if (summary) {
        hooks.progress = [&progress, &name](const ExtractTable& soFar) {
            progress.Show(name + ": " + std::to_string(soFar.rowCount()) + " records read");
            return true;
        };
    }
    FileReadResult input;
    try {
        if (isStdin && chosen.format) {
            input = ReadWholeDescriptor(0);
            if (!input.ok()) {
                result.status = ExtractStatus::CannotRead;
                result.failure = input.status;
            } else {
                result = ReadExtractBytes(input.bytes, table, hooks);
            }
        } else {
            result = isStdin ? ReadExtractDescriptor(0, table, hooks) : ReadExtractFile(file, table, hooks);
        }
    } catch (const std::bad_alloc&) {
        result.status = ExtractStatus::CannotRead;
        result.failure = Status::FromErrno(ENOMEM);
    }
    if (result.status == ExtractStatus::CannotRead) {
        Output::say(name, result.failure.Text());
        return 1;
    }

    // What was read before a failure is shown, as the window keeps it.
    int status = 0;
    if (summary) {
        Output out;
        status = PrintSummary(HeadingRow(headings, table.columnCount()), table.rowCount(),
                              [&table](std::size_t i, std::vector<std::string_view>& cells) { table.cells(i, cells); },
                              name, out, &progress);
    } else if (chosen.format) {
        const std::unique_ptr<WholeRecords> records =
            isStdin ? std::make_unique<WholeRecords>(table, std::string_view(input.bytes))
                    : std::make_unique<WholeRecords>(table, file);
        TableToWrite rows = TableInFileOrder(table, headings, *records);
        rows.guardFormulas = guardFormulas;
        Status written = records->status();
        if (written.ok())
            written = WriteRows(chosen, rows);
        if (!written.ok()) {
            Output::say(written.code() == ESTALE ? name : WhereWritten(chosen), written.Text());
            status = 1;
        }
    } else {
        Output out;
        const std::vector<std::string> headingRow = HeadingRow(headings, table.columnCount());
        WriteText(table, headingRow, out);
        if (!out.finish())
            status = 1;
    }
    if (result.status == ExtractStatus::LoneOpeningQuote) {
        Output::say(name, "line " + std::to_string(result.line) + ": the record ends in a lone opening quote");
        status = 1;
    }
    return status;
}

}  // namespace

int RunTable(const std::vector<std::string>& args)
{
    const std::vector<TableFormat>& formats = TableFormats();
    std::vector<std::string> formatOptions;  // "--csv": the names the options below point into
    std::vector<std::optional<std::string>> given(formats.size());  // each format's file, or "" when given
    std::vector<std::string> guarding;  // the options of the formats that guard formulas
    bool guardFormulas = false;
    bool summary = false;
    bool help = false;
    std::optional<std::string> formName;
    std::vector<Option> options = {
        {"--form", "NAME", "the form's database table (its Database= and Table=) in place of FILE", StoreIn(formName)},
    };
    std::size_t lastGuarding = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        formatOptions.push_back("--" + std::string(formats[i].name));
        if (formats[i].guardsFormulas) {
            guarding.push_back(formatOptions.back());
            lastGuarding = i;
        }
    }
    const std::string guardHelp = "with " + OptionsSaid(guarding, " or ") +
                                  ", for a spreadsheet: a value beginning with =, +, -, @, a tab or CR,\n"
                                  "or with the full-width \xEF\xBC\x9D \xEF\xBC\x8B \xEF\xBC\x8D \xEF\xBC\xA0 or the minus sign \xE2\x88\x92, gets an apostrophe in\n"
                                  "front, so that it is not run as a formula";
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const TableFormat& format = formats[i];
        options.push_back({formatOptions[i], format.fileArgument, format.help,
                           [&slot = given[i]](std::string value) { slot = std::move(value); }});
        // Its companion comes after the last format it goes with.
        if (i == lastGuarding && !guarding.empty())
            options.push_back({"--guard-formulas", "", guardHelp, StoreIn(guardFormulas)});
    }
    options.push_back({"--summary", "",
                       "JSON Lines of the figures the Summary tab shows: responses and responses per\n"
                       "day, then each column's filled, distinct and top answers, and figures for\n"
                       "a column of numbers",
                       StoreIn(summary)});
    options.push_back({"--help", "", "show this help", StoreIn(help), 'h'});
    const std::vector<std::string> files = ParseOptions(args, options);
    if (help) {
        Output out;
        out.write(HelpText({kTableUsage, kTableAbout, kTableAfter}, options));
        return out.finish() ? 0 : 1;
    }
    if (formName && !files.empty())
        throw UsageError("give --form or an extract file, not both");
    if (!formName && files.size() != 1)
        throw UsageError(files.empty() ? "no extract file given" : "give one extract file");
    ChosenFormat chosen;
    std::size_t chosenCount = summary ? 1 : 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (!given[i])
            continue;
        if (!formats[i].fileArgument.empty() && given[i]->empty())
            throw UsageError(formatOptions[i] + " needs the " + std::string(formats[i].fileNoun) + "'s file name");
        chosen = {&formats[i], *given[i]};
        ++chosenCount;
    }
    if (chosenCount > 1) {
        std::vector<std::string> all = formatOptions;
        all.push_back("--summary");
        throw UsageError("give one of " + OptionsSaid(all, " and "));
    }
    if (guardFormulas && !(chosen.format && chosen.format->guardsFormulas))
        throw UsageError("--guard-formulas goes with " + OptionsSaid(guarding, " or "));
    if (formName)
        return ShowFormData(*formName, chosen, guardFormulas, summary);
    return ShowExtractFile(files.front(), chosen, guardFormulas, summary);
}

}  // namespace kestrune::cli
