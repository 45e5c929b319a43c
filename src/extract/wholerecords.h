// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The whole records behind an ExtractTable's rows, whose cells keep only each field's first
// kMaxCellLength bytes: the record form, the clipboard and the spreadsheet files show values
// whole, read again from the file where each row's record began.

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extractreader.h"
#include "core/status.h"
#include "extract/tablewriter.h"

namespace kestrune {

class WholeRecords {
public:
    // The bytes a table was read with ReadExtractBytes from (kept alive by the caller).
    WholeRecords(const ExtractTable& table, std::string_view bytes);
    // The file a table was read from with ReadExtractFile, mapped. status() says why it cannot
    // be used: the open or map failure's errno, or ESTALE when the file is no longer the one
    // read (replaced, or shorter than it was; records appended since do not matter).
    WholeRecords(const ExtractTable& table, const std::string& path);
    ~WholeRecords();
    WholeRecords(const WholeRecords&) = delete;
    WholeRecords& operator=(const WholeRecords&) = delete;

    // Why the records cannot be read: the open or map failure, or ESTALE (kTableChanged).
    Status status() const { return error_ == ESTALE ? Status::FromErrno(ESTALE, kTableChanged) : Status::FromErrno(error_); }

    // The row's fields, every one whole and as UTF-8 (converted from Latin-1 when not valid
    // UTF-8), line breaks inside a value as CR LF. False (and status() ESTALE from then on) when
    // the record found there does not begin with the row's cells: the file changed in place.
    bool Fields(std::size_t row, std::vector<std::string>& fields);

private:
    const ExtractTable& table_;
    std::string_view bytes_;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    int error_ = 0;
    std::vector<std::string_view> cells_;
    static constexpr std::size_t kReadsBetweenReleases = 16384;
    std::size_t reads_ = 0;
};

// Every row of the table, in file order, under its column headings, for a writer: each row's
// fields whole, from records.
TableToWrite TableInFileOrder(const ExtractTable& table, const Headings& headings, WholeRecords& records);

// The record text that begins at `offset` of bytes, gathered as the reader gathers it: lines
// joined with CR LF until the text is longer than 2 bytes and ends with a double quote, or the
// bytes end.
std::string GatherRecordAt(std::string_view bytes, std::size_t offset);

// A whole field as UTF-8: as it is when valid UTF-8, otherwise read as Latin-1.
void AppendFieldUtf8(std::string& out, std::string_view field);

}  // namespace kestrune
