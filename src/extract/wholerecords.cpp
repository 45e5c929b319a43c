// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/wholerecords.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "core/text.h"
#include "core/uniquefd.h"

namespace kestrune {

std::string GatherRecordAt(std::string_view bytes, std::size_t offset)
{
    std::string text;
    bool first = true;
    while (offset < bytes.size()) {
        const std::size_t lf = bytes.find('\n', offset);
        const std::size_t lineEnd = lf == std::string_view::npos ? bytes.size() : lf;
        std::size_t contentEnd = lineEnd;
        if (contentEnd > offset && bytes[contentEnd - 1] == '\r')
            --contentEnd;
        if (!first)
            text += "\r\n";
        text.append(bytes.substr(offset, contentEnd - offset));
        first = false;
        offset = lf == std::string_view::npos ? bytes.size() : lf + 1;
        if (EndsRecord(text))
            break;
    }
    return text;
}

void AppendFieldUtf8(std::string& out, std::string_view field)
{
    bool cutShort = false;
    if (ValidUtf8Prefix(field, cutShort) == field.size()) {
        out.append(field);
        return;
    }
    AppendLatin1AsUtf8(out, field);
}

WholeRecords::WholeRecords(const ExtractTable& table, std::string_view bytes) : table_(table), bytes_(bytes) {}

WholeRecords::WholeRecords(const ExtractTable& table, const std::string& path) : table_(table)
{
    const ExtractTable::Source& source = table.source();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat now {};
    if (!fd.valid() || ::fstat(fd.get(), &now) != 0) {
        error_ = errno;
        return;
    }
    // Export files only grow: a file of the same identity at least as long still holds every
    // record where it was read.
    if (!source.known || static_cast<std::uint64_t>(now.st_dev) != source.device ||
        static_cast<std::uint64_t>(now.st_ino) != source.inode || static_cast<std::uint64_t>(now.st_size) < source.size) {
        error_ = ESTALE;
        return;
    }
    mapSize_ = static_cast<std::size_t>(source.size);
    if (mapSize_ == 0)
        return;
    map_ = ::mmap(nullptr, mapSize_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map_ == MAP_FAILED) {
        map_ = nullptr;
        error_ = errno;
        return;
    }
    bytes_ = std::string_view(static_cast<const char*>(map_), mapSize_);
}

WholeRecords::~WholeRecords()
{
    if (map_)
        ::munmap(map_, mapSize_);
}

bool WholeRecords::Fields(std::size_t row, std::vector<std::string>& fields)
{
    fields.clear();
    if (error_ != 0)
        return false;
    // The mapped file's pages would stay counted as the program's memory; let them go now and
    // then (they stay in the page cache).
    if (map_ && ++reads_ % kReadsBetweenReleases == 0)
        ::madvise(map_, mapSize_, MADV_DONTNEED);
    const std::uint64_t offset = table_.recordOffset(row);
    table_.cells(row, cells_);
    if (offset >= bytes_.size()) {
        error_ = ESTALE;
        return false;
    }
    const std::string text = GatherRecordAt(bytes_, static_cast<std::size_t>(offset));
    std::size_t k = 0;
    bool same = true;
    SplitRecord(text, [&](std::string_view field) {
        if (k < cells_.size() && field.substr(0, kMaxCellLength) != cells_[k])
            same = false;
        std::string utf8;
        AppendFieldUtf8(utf8, field);
        fields.push_back(std::move(utf8));
        ++k;
    });
    if (!same || k < cells_.size()) {
        fields.clear();
        error_ = ESTALE;
        return false;
    }
    return true;
}

TableToWrite TableInFileOrder(const ExtractTable& table, const Headings& headings, WholeRecords& records)
{
    TableToWrite out;
    for (std::size_t k = 0; k < table.columnCount(); ++k) {
        std::string heading;
        AppendFieldUtf8(heading, ColumnHeading(headings, k));
        out.headings.push_back(std::move(heading));
    }
    out.rowCount = table.rowCount();
    out.row = [&records](std::size_t i, std::vector<std::string>& fields) {
        return records.Fields(i, fields) ? 0 : records.status().code();
    };
    return out;
}

}  // namespace kestrune
