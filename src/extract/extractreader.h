// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading an extract file as a table: the header file beside it, the records and their fields.
//
// Built for files of millions of records: the file is read in large blocks, split in one pass,
// and the cells of all rows are kept in a few big byte chunks with one length byte per cell and
// three 64-bit words per row (the last: where its record begins in the file): for files in the
// export format, less than the file itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kestrune {

inline constexpr std::size_t kHeadingCount = 100;   // header lines read, and headings kept
inline constexpr std::size_t kMaxCellLength = 100;  // bytes of a field that its cell keeps

using Headings = std::array<std::string, kHeadingCount>;

// The header file of an extract file: its whole path then ".hdr" (Shop.txt.hdr), so that Shop.txt
// and Shop.csv have one each. Before it was so, the name was the path up to and including the
// first "." of the file's own name, then "hdr" (Shop.hdr; a name without "." got ".hdr"; dots in
// folder names never counted): while only that old file is there, it is the one to read.
std::string HeaderFilePath(std::string_view extractPath);
// The header file's name before: see HeaderFilePath.
std::string OldHeaderFilePath(std::string_view extractPath);
// Whether a name ends in ".hdr" (any letter case): a header file's, never an export file's.
bool IsHeaderFileName(std::string_view name);
// Writes the header file (extractPath + ".hdr") when it does not hold text already, through a
// temporary file as the configuration is. The old header file is then taken over: removed, once
// no other file of the folder may be its owner (another name of the same stem, such as Shop.csv
// beside Shop.txt); else it stays for the other.
Status WriteHeaderFile(const std::string& extractPath, std::string_view text);

// Fills headings from the header file: line k (from 0) into entry k, at most 100 lines, each
// whole (commas and spaces kept) without its line end (LF or CR LF). Entries of empty lines and
// of missing lines are left as they were. A missing file is no error; for one that cannot be read
// (a pipe or device is refused, never waited on) the status says why.
Status ReadHeadings(const std::string& headerPath, Headings& headings);

// The heading of column `column` (from 0): its header line, or "Field " and column + 1.
std::string ColumnHeading(const Headings& headings, std::size_t column);

// How a cell's bytes are shown: as UTF-8 when they are valid UTF-8, otherwise as Latin-1. A cell
// of kMaxCellLength bytes whose only flaw is a UTF-8 character cut off by that limit is shown as
// UTF-8 without the broken tail.
struct ShownBytes {
    std::string_view bytes;
    bool utf8 = true;
};
ShownBytes ShownCellBytes(std::string_view cell);

// Appends the cell as UTF-8 (decoded as ShownCellBytes says).
void AppendCellUtf8(std::string& out, std::string_view cell);

// The records of an extract file, one row each, as the table view shows them: the column count is
// the field count of the first record (the widest row's when read with everyField); a row keeps
// its fields up to the column count, each cut to its first kMaxCellLength bytes.
struct ExtractReadHooks;
struct ExtractReadResult;

class ExtractTable {
public:
    ExtractTable();
    ~ExtractTable();
    ExtractTable(const ExtractTable&) = delete;
    ExtractTable& operator=(const ExtractTable&) = delete;

    std::size_t rowCount() const;
    std::size_t columnCount() const;
    // The cells a row holds: its field count, at most columnCount().
    std::size_t cellCount(std::size_t row) const;
    // Empty past the row's cells. Costs one step per column before `column`; cells() does a row at once.
    std::string_view cell(std::size_t row, std::size_t column) const;
    // The row's cells in column order (cellCount(row) of them).
    void cells(std::size_t row, std::vector<std::string_view>& out) const;
    // Where the row's record begins in the bytes it was read from: the offset of its first line.
    std::uint64_t recordOffset(std::size_t row) const;
    // The file the rows were read from as it was then, so that whole records can be read again
    // (WholeRecords); `known` is false for rows read from a stream or from memory.
    struct Source {
        bool known = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;  // bytes read
    };
    const Source& source() const;

    void clear();

private:
    friend class RecordGatherer;  // the reader fills it
    friend ExtractReadResult ReadExtractFile(const std::string& path, ExtractTable& table, const ExtractReadHooks& hooks);
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

enum class ExtractStatus {
    Ok,
    CannotRead,        // the file could not be opened or read: failure says why
    LoneOpeningQuote,  // a record ends in a field that is nothing but an opening quote
    Stopped,           // the progress hook asked to stop
};

struct ExtractReadResult {
    ExtractStatus status = ExtractStatus::Ok;
    Status failure;         // with CannotRead
    std::size_t line = 0;   // with LoneOpeningQuote: the file line (from 1) where that record begins
    bool ok() const { return status == ExtractStatus::Ok; }
};

struct ExtractReadHooks {
    // Called once the file is open, before anything is read.
    std::function<void()> opened;
    // Called after every `progressRows` rows with the table as read so far (its rows complete and
    // stable); returning false stops the reading.
    std::function<bool(const ExtractTable&)> progress;
    std::size_t progressRows = 4096;
    // Rows keep every field (each still cut to kMaxCellLength), and the column count is the widest
    // row's instead of the first record's.
    bool everyField = false;
};

// Reads the extract file at path into table (emptied first). Records are gathered line by line
// (line ends LF or CR LF; a CR elsewhere is an ordinary byte): lines are joined with CR LF until
// the text is longer than 2 bytes and ends with a double quote, or the file ends; blank lines
// before a record add nothing, and a text of 2 bytes or fewer (only blank lines at the end of the
// file can leave one) adds no row. On a failure the table keeps the rows read before it.
ExtractReadResult ReadExtractFile(const std::string& path, ExtractTable& table, const ExtractReadHooks& hooks = {});
// The same from an open descriptor (standard input), read to its end.
ExtractReadResult ReadExtractDescriptor(int fd, ExtractTable& table, const ExtractReadHooks& hooks = {});
// The same from bytes in memory.
ExtractReadResult ReadExtractBytes(std::string_view bytes, ExtractTable& table, const ExtractReadHooks& hooks = {});

// Whether the text gathered from the lines of a record so far ends the record: it is longer than
// two bytes and ends in a double quote, or it is one empty quoted value ("" alone, as a record of
// one empty field is written), which would otherwise take the next record's line into it.
inline bool EndsRecord(std::string_view gathered)
{
    return (gathered.size() > 2 && gathered.back() == '"') || gathered == "\"\"";
}

// Splits one record text into fields, calling field(bytes) for each in order. Returns false when
// the text ends in a lone opening quote (the fields before it have been given).
// A field starting with a double quote runs to the first double quote directly followed by a
// comma, or else to the text's last byte, which is dropped; any other field runs to the next
// comma. Nothing is trimmed or unquoted.
template <typename Field>
bool SplitRecord(std::string_view record, Field&& field)
{
    while (!record.empty()) {
        if (record.front() == '"') {
            record.remove_prefix(1);
            // The first quote with a comma straight after it; quotes without one are data.
            std::size_t end = std::string_view::npos;
            for (std::size_t from = 0;;) {
                const std::size_t quote = record.find('"', from);
                if (quote == std::string_view::npos || quote + 1 >= record.size())
                    break;
                if (record[quote + 1] == ',') {
                    end = quote;
                    break;
                }
                from = quote + 1;
            }
            if (end != std::string_view::npos) {
                field(record.substr(0, end));
                record.remove_prefix(end + 2);
            } else {
                if (record.empty())
                    return false;  // the opening quote was all there was
                field(record.substr(0, record.size() - 1));
                record = {};
            }
        } else {
            const std::size_t comma = record.find(',');
            field(record.substr(0, comma));
            record.remove_prefix(comma == std::string_view::npos ? record.size() : comma + 1);
        }
    }
    return true;
}

}  // namespace kestrune
