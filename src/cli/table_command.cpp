#include "cli/table_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/displayname.h"
#include "core/fileio.h"
#include "extract/extractreader.h"
#include "extract/tablewriter.h"
#include "extract/wholerecords.h"

namespace kestrune::cli {
namespace {

constexpr const char* kTableUsage = "usage: kestrune-cli table [--json | --csv | --xlsx OUT] FILE";

constexpr const char* kTableHelp = R"(Shows an extract file as the table view shows it: a heading row, then one row per record.

The headings come from the header file beside FILE (its name up to and including the first
"." of the file's own name, then "hdr"); columns it does not name are headed "Field 1",
"Field 2" and so on. The column count is the field count of the first record; each cell holds
the first 100 bytes of its field. Cells are decoded as UTF-8 when valid, else as Latin-1.
FILE "-" reads standard input (no header file).

  --json        JSON Lines: the heading row, then one array of strings per record, every row
                padded with empty strings to the column count
  --csv         RFC 4180 CSV in UTF-8 (CR LF line ends): the heading row, then every record
                with its values whole, as many columns as the widest record has fields
  --xlsx OUT    the same rows as an Excel workbook written to OUT (headings bold, the heading
                row frozen), which is replaced whole or left as it was
  --help        show this help

Without --json the table is aligned for reading: columns are padded to their widest cell, at
most 40 characters (longer cells end in "..."), line breaks inside a cell show as a pilcrow.

Exit status: 0 when the whole file was shown, 1 when it could not be read or a record ends in
a lone opening quote (the rows before that record are shown), 2 for bad usage.
)";

constexpr std::size_t kTextColumnCap = 40;  // characters; a cell is at most 100

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "kestrune-cli: %s\n%s\n", DisplayName(message).c_str(), kTableUsage);
    return 2;
}

// Standard output through one big buffer; remembers a failed write.
class Output {
public:
    Output() { buffer_.reserve(kFlushAt + 4096); }
    std::string& buffer() { return buffer_; }
    void maybeFlush()
    {
        if (buffer_.size() >= kFlushAt)
            flush();
    }
    bool finish()
    {
        flush();
        return !failed_ && std::fflush(stdout) == 0;
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    void flush()
    {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
            failed_ = true;
        buffer_.clear();
    }
    std::string buffer_;
    bool failed_ = false;
};

void AppendJsonString(std::string& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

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

void WriteJson(const ExtractTable& table, const std::vector<std::string>& headingRow, Output& out)
{
    const std::size_t columns = table.columnCount();
    std::string& buf = out.buffer();
    std::string utf8;
    auto writeRow = [&](auto cellAt) {
        buf += '[';
        for (std::size_t k = 0; k < columns; ++k) {
            if (k > 0)
                buf += ',';
            utf8.clear();
            AppendCellUtf8(utf8, cellAt(k));
            AppendJsonString(buf, utf8);
        }
        buf += "]\n";
        out.maybeFlush();
    };
    writeRow([&](std::size_t k) { return std::string_view(headingRow[k]); });
    std::vector<std::string_view> cells;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        table.cells(r, cells);
        writeRow([&](std::size_t k) { return k < cells.size() ? cells[k] : std::string_view(); });
    }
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

}  // namespace

int RunTable(const std::vector<std::string>& args)
{
    bool json = false;
    bool csv = false;
    std::string xlsx;
    bool optionsEnded = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--csv") {
            csv = true;
        } else if (arg == "--xlsx") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return UsageError("--xlsx needs the workbook's file name");
            xlsx = args[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s\n\n%s", kTableUsage, kTableHelp);
            return 0;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (files.size() != 1)
        return UsageError(files.empty() ? "no extract file given" : "give one extract file");
    if (json + csv + !xlsx.empty() > 1)
        return UsageError("give one of --json, --csv and --xlsx");

    const std::string& file = files.front();
    const bool isStdin = file == "-";
    const std::string name = isStdin ? "standard input" : file;
    Headings headings;
    if (!isStdin) {
        const std::string header = HeaderFilePath(file);
        const std::string failure = ReadHeadings(header, headings);
        if (!failure.empty())
            std::fprintf(stderr, "kestrune-cli: %s: %s; the headings are not read\n", DisplayName(header).c_str(),
                         failure.c_str());
    }
    ExtractTable table;
    ExtractReadResult result;
    // A spreadsheet gets every field whole: the records are found again in what was read.
    const bool spreadsheet = csv || !xlsx.empty();
    ExtractReadHooks hooks;
    hooks.everyField = spreadsheet;
    FileReadResult input;
    try {
        if (isStdin && spreadsheet) {
            input = ReadWholeDescriptor(0);
            result.status = input.error != 0 ? ExtractStatus::CannotRead : result.status;
            result.error = input.error;
            if (input.error == 0)
                result = ReadExtractBytes(input.bytes, table, hooks);
        } else {
            result = isStdin ? ReadExtractDescriptor(0, table) : ReadExtractFile(file, table, hooks);
        }
    } catch (const std::bad_alloc&) {
        result.status = ExtractStatus::CannotRead;
        result.error = ENOMEM;
    }
    if (result.status == ExtractStatus::CannotRead) {
        std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(name).c_str(), std::strerror(result.error));
        return 1;
    }

    // What was read before a failure is shown, as the window keeps it.
    int status = 0;
    if (spreadsheet) {
        std::unique_ptr<WholeRecords> records = isStdin ? std::make_unique<WholeRecords>(table, std::string_view(input.bytes))
                                                        : std::make_unique<WholeRecords>(table, file);
        const TableToWrite rows = TableInFileOrder(table, headings, *records);
        int error = records->error();
        if (error == 0)
            error = csv ? WriteCsv(1, rows) : WriteXlsxFile(xlsx, rows);
        if (error != 0) {
            const std::string where = error == ESTALE ? name : csv ? "standard output" : xlsx;
            std::fprintf(stderr, "kestrune-cli: %s: %s\n", DisplayName(where).c_str(), TableWriteFailureText(error).c_str());
            status = 1;
        }
    } else {
        Output out;
        const std::vector<std::string> headingRow = HeadingRow(headings, table.columnCount());
        if (json)
            WriteJson(table, headingRow, out);
        else
            WriteText(table, headingRow, out);
        if (!out.finish()) {
            std::fprintf(stderr, "kestrune-cli: standard output: %s\n", std::strerror(errno));
            status = 1;
        }
    }
    if (result.status == ExtractStatus::LoneOpeningQuote) {
        std::fprintf(stderr, "kestrune-cli: %s: line %zu: the record ends in a lone opening quote\n", DisplayName(name).c_str(),
                     result.line);
        status = 1;
    }
    return status;
}

}  // namespace kestrune::cli
