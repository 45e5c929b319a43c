// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/extractreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/profile.h"
#include "core/text.h"
#include "core/uniquefd.h"
#include "extract/exportindex.h"

namespace kestrune {

std::string OldHeaderFilePath(std::string_view extractPath)
{
    const std::size_t slash = extractPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = extractPath.find('.', nameStart);
    if (dot == std::string_view::npos)
        return std::string(extractPath) + ".hdr";
    return std::string(extractPath.substr(0, dot + 1)) + "hdr";
}

bool IsHeaderFileName(std::string_view name)
{
    constexpr std::string_view kHdr = ".hdr";
    if (name.size() < kHdr.size())
        return false;
    name = name.substr(name.size() - kHdr.size());
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(name.begin(), name.end(), kHdr.begin(), [&](char a, char b) { return lower(a) == b; });
}

std::string HeaderFilePath(std::string_view extractPath)
{
    std::string path = std::string(extractPath) + ".hdr";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        std::string old = OldHeaderFilePath(extractPath);
        if (::lstat(old.c_str(), &st) == 0)
            return old;
    }
    return path;
}

namespace {

// Whether the old header file can have been no other file's: no other name in the folder but
// header files and indexes gives the same old name.
bool OnlyOwnerOfOldHeader(const std::string& extractPath, const std::string& old)
{
    const std::size_t slash = extractPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : extractPath.substr(0, slash + 1);
    const std::string own = extractPath.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool only = true;
    const std::string prefix = slash == std::string::npos ? std::string() : folder;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == own || name == "." || name == ".." || IsHeaderFileName(name) || IsExportIndexName(name))
            continue;
        if (OldHeaderFilePath(prefix + std::string(name)) == old) {
            only = false;
            break;
        }
    }
    ::closedir(dir);
    return only;
}

}  // namespace

Status WriteHeaderFile(const std::string& extractPath, std::string_view text)
{
    const std::string path = extractPath + ".hdr";
    const FileReadResult now = ReadWholeFile(path);
    if (!now.ok() || now.bytes != text) {
        if (Status written = WriteWholeProfile(path, text); !written.ok())
            return written;
    }
    const std::string old = OldHeaderFilePath(extractPath);
    struct stat st {};
    if (old != path && ::lstat(old.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OnlyOwnerOfOldHeader(extractPath, old))
        ::unlink(old.c_str());
    return {};
}

Status ReadHeadings(const std::string& headerPath, Headings& headings)
{
    // A header file is a short list of names: a pipe or device there is refused, not waited on.
    const FileReadResult read = ReadWholeFile(headerPath);
    if (!read.ok())
        return read.status.code() == ENOENT ? Status() : read.status;
    std::string_view text = read.bytes;
    for (std::size_t k = 0; k < kHeadingCount && !text.empty(); ++k) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            headings[k] = std::string(line);
    }
    return Status();
}

std::string ColumnHeading(const Headings& headings, std::size_t column)
{
    if (column < headings.size() && !headings[column].empty())
        return headings[column];
    return "Field " + std::to_string(column + 1);
}

ShownBytes ShownCellBytes(std::string_view cell)
{
    bool cutShort = false;
    const std::size_t valid = ValidUtf8Prefix(cell, cutShort);
    if (valid == cell.size())
        return {cell, true};
    if (cutShort && cell.size() == kMaxCellLength)
        return {cell.substr(0, valid), true};
    return {cell, false};
}

void AppendCellUtf8(std::string& out, std::string_view cell)
{
    const ShownBytes shown = ShownCellBytes(cell);
    if (shown.utf8) {
        out.append(shown.bytes);
        return;
    }
    AppendLatin1AsUtf8(out, shown.bytes);
}

// ---------------------------------------------------------------------------------------------

// Storage that grows in fixed pages, so growing never copies and never moves what is stored.
template <typename T>
class PagedArray {
public:
    static constexpr std::size_t kPageBits = 12;
    static constexpr std::size_t kPageSize = std::size_t(1) << kPageBits;

    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return pages_[i >> kPageBits][i & (kPageSize - 1)]; }
    void push_back(T value)
    {
        if ((size_ >> kPageBits) == pages_.size())
            pages_.push_back(std::unique_ptr<T[]>(new T[kPageSize]));  // unset: written before read
        pages_[size_ >> kPageBits][size_ & (kPageSize - 1)] = value;
        ++size_;
    }
    // Shrinks to n elements (n <= size()); the pages stay for reuse.
    void truncate(std::size_t n) { size_ = n; }
    void clear()
    {
        pages_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> pages_;
    std::size_t size_ = 0;
};

// The cells of all rows in a few big byte chunks, one length byte per cell and three 64-bit words
// per row. A row is written between BeginRow and EndRow; room for `maxBytes` bytes of cells is
// made first, so that stored cells never move.
struct ExtractTable::Storage {
    static constexpr unsigned kOffsetBits = 40;  // a row's position: chunk number, then offset
    static constexpr std::size_t kChunkBytes = std::size_t(8) << 20;
    static constexpr std::size_t kFirstChunkBytes = std::size_t(64) << 10;

    std::vector<std::string> chunks_;
    PagedArray<std::uint8_t> cellLength_;
    PagedArray<std::uint64_t> rowFirstCell_;  // one more entry than rows: the end of the last row
    PagedArray<std::uint64_t> rowPosition_;
    PagedArray<std::uint64_t> recordOffset_;
    std::size_t columns_ = 0;
    ExtractTable::Source source_;

    Storage() { rowFirstCell_.push_back(0); }
    const char* rowBytes(std::size_t row) const;
    void BeginRow(std::size_t maxBytes);
    void AddCell(std::string_view bytes);  // already cut to kMaxCellLength
    void EndRow(std::uint64_t recordOffset);
    void AbandonRow();
};

ExtractTable::ExtractTable() : storage_(std::make_unique<Storage>()) {}

ExtractTable::~ExtractTable() = default;

std::size_t ExtractTable::rowCount() const
{
    return storage_->rowFirstCell_.size() - 1;
}

std::size_t ExtractTable::columnCount() const
{
    return storage_->columns_;
}

std::size_t ExtractTable::cellCount(std::size_t row) const
{
    return storage_->rowFirstCell_[row + 1] - storage_->rowFirstCell_[row];
}

std::uint64_t ExtractTable::recordOffset(std::size_t row) const
{
    return storage_->recordOffset_[row];
}

const ExtractTable::Source& ExtractTable::source() const
{
    return storage_->source_;
}

void ExtractTable::clear()
{
    storage_ = std::make_unique<Storage>();
}

const char* ExtractTable::Storage::rowBytes(std::size_t row) const
{
    const std::uint64_t position = rowPosition_[row];
    const std::uint64_t mask = (std::uint64_t(1) << kOffsetBits) - 1;
    return chunks_[position >> kOffsetBits].data() + (position & mask);
}

std::string_view ExtractTable::cell(std::size_t row, std::size_t column) const
{
    const Storage& s = *storage_;
    const std::size_t first = s.rowFirstCell_[row];
    if (column >= s.rowFirstCell_[row + 1] - first)
        return {};
    std::size_t offset = 0;
    for (std::size_t k = 0; k < column; ++k)
        offset += s.cellLength_[first + k];
    return {s.rowBytes(row) + offset, s.cellLength_[first + column]};
}

void ExtractTable::cells(std::size_t row, std::vector<std::string_view>& out) const
{
    const Storage& s = *storage_;
    out.clear();
    const std::size_t first = s.rowFirstCell_[row];
    const std::size_t last = s.rowFirstCell_[row + 1];
    const char* p = s.rowBytes(row);
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t length = s.cellLength_[i];
        out.emplace_back(p, length);
        p += length;
    }
}

void ExtractTable::Storage::BeginRow(std::size_t maxBytes)
{
    // A row's cells lie together in one chunk, and a chunk never grows past what it reserved,
    // so the bytes of finished rows stay where they are while more rows arrive.
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < maxBytes) {
        // Small at first, so a small file takes little memory; doubling up to the full size.
        const std::size_t grown = std::min(kChunkBytes, kFirstChunkBytes << std::min<std::size_t>(chunks_.size(), 8));
        std::string chunk;
        ReserveLarge(chunk, std::max(grown, maxBytes));
        chunks_.push_back(std::move(chunk));
    }
    const std::uint64_t position = (std::uint64_t(chunks_.size() - 1) << kOffsetBits) | chunks_.back().size();
    rowPosition_.push_back(position);
}

void ExtractTable::Storage::AddCell(std::string_view bytes)
{
    chunks_.back().append(bytes.data(), bytes.size());
    cellLength_.push_back(static_cast<std::uint8_t>(bytes.size()));
}

void ExtractTable::Storage::EndRow(std::uint64_t recordOffset)
{
    rowFirstCell_.push_back(cellLength_.size());
    recordOffset_.push_back(recordOffset);
}

void ExtractTable::Storage::AbandonRow()
{
    const std::uint64_t position = rowPosition_[rowPosition_.size() - 1];
    const std::uint64_t mask = (std::uint64_t(1) << kOffsetBits) - 1;
    chunks_[position >> kOffsetBits].resize(position & mask);
    rowPosition_.truncate(rowPosition_.size() - 1);
    cellLength_.truncate(rowFirstCell_[rowFirstCell_.size() - 1]);
}

// ---------------------------------------------------------------------------------------------

// Gathers records from bytes that arrive in blocks and splits them into the table. All offsets
// are into the caller's buffer, which may move its unconsumed tail to the front between calls
// (see KeepFrom and Shift).
class RecordGatherer {
public:
    enum class Step { NeedMore, Done, Failed, Stopped };

    RecordGatherer(ExtractTable& table, const ExtractReadHooks& hooks) : table_(table), hooks_(hooks)
    {
        table_.clear();
    }

    // Takes every record complete in buf[0, end); with eof, the bytes end the file.
    Step Run(const char* buf, std::size_t end, bool eof)
    {
        for (;;) {
            if (lineStart_ == end) {
                if (!eof)
                    return NeedMoreAt(end);
                if (mode_ != Mode::Empty && !FinishRecord(buf))
                    return Step::Failed;
                return Step::Done;
            }
            const void* lf = std::memchr(buf + scanFrom_, '\n', end - scanFrom_);
            if (!lf && !eof)
                return NeedMoreAt(end);
            const std::size_t lineEnd = lf ? static_cast<const char*>(lf) - buf : end;
            std::size_t contentEnd = lineEnd;
            if (contentEnd > lineStart_ && buf[contentEnd - 1] == '\r')
                --contentEnd;
            AddLine(buf, contentEnd);
            lineStart_ = scanFrom_ = lf ? lineEnd + 1 : end;
            ++lineNumber_;
            if (EndsRecord(GatheredText(buf))) {
                if (!FinishRecord(buf))
                    return Step::Failed;
                if (hooks_.progress && ++rowsSinceProgress_ >= hooks_.progressRows) {
                    rowsSinceProgress_ = 0;
                    if (!hooks_.progress(table_))
                        return Step::Stopped;
                }
            }
        }
    }

    // Bytes before this offset are no longer needed.
    std::size_t KeepFrom() const { return mode_ == Mode::Line ? textStart_ : lineStart_; }
    // The buffer's bytes moved `by` towards its front.
    void Shift(std::size_t by)
    {
        base_ += by;
        lineStart_ -= by;
        scanFrom_ -= by;
        if (mode_ == Mode::Line)
            textStart_ -= by;
    }

    std::size_t FailedLine() const { return recordLine_; }

private:
    // Empty: nothing gathered yet. Line: the text is one line, still in the buffer. Joined: the
    // text spans lines and has been copied, joined with CR LF, into joined_.
    enum class Mode { Empty, Line, Joined };

    Step NeedMoreAt(std::size_t end)
    {
        scanFrom_ = end;  // no line end before here: do not search that part again
        return Step::NeedMore;
    }

    void AddLine(const char* buf, std::size_t contentEnd)
    {
        const std::size_t length = contentEnd - lineStart_;
        switch (mode_) {
        case Mode::Empty:
            if (length == 0)
                return;  // a blank line before a record adds nothing
            mode_ = Mode::Line;
            textStart_ = lineStart_;
            textLength_ = length;
            recordLine_ = lineNumber_;
            recordOffset_ = base_ + lineStart_;
            return;
        case Mode::Line:
            joined_.assign(buf + textStart_, textLength_);
            mode_ = Mode::Joined;
            [[fallthrough]];
        case Mode::Joined:
            joined_.append("\r\n");
            joined_.append(buf + lineStart_, length);
            return;
        }
    }

    std::string_view GatheredText(const char* buf) const
    {
        if (mode_ == Mode::Line)
            return {buf + textStart_, textLength_};
        return mode_ == Mode::Joined ? std::string_view(joined_) : std::string_view();
    }

    bool FinishRecord(const char* buf)
    {
        const std::string_view text =
            mode_ == Mode::Line ? std::string_view(buf + textStart_, textLength_) : std::string_view(joined_);
        mode_ = Mode::Empty;
        if (text.size() <= 2 && text != "\"\"")
            return true;

        const bool first = table_.rowCount() == 0 && table_.columnCount() == 0;
        const std::size_t limit = first || hooks_.everyField ? text.size() : table_.columnCount();
        // The cells are disjoint pieces of the text, at most `limit` of kMaxCellLength bytes.
        table_.storage_->BeginRow(limit <= text.size() / kMaxCellLength ? limit * kMaxCellLength : text.size());
        std::size_t fields = 0;
        const bool whole = SplitRecord(text, [&](std::string_view field) {
            if (fields++ < limit)
                table_.storage_->AddCell(field.substr(0, kMaxCellLength));
        });
        if (!whole) {
            table_.storage_->AbandonRow();
            return false;
        }
        table_.storage_->EndRow(recordOffset_);
        if (first || (hooks_.everyField && fields > table_.columnCount()))
            table_.storage_->columns_ = fields;
        joined_.clear();
        return true;
    }

    ExtractTable& table_;
    const ExtractReadHooks& hooks_;
    Mode mode_ = Mode::Empty;
    std::size_t lineStart_ = 0;   // the next line to read
    std::size_t scanFrom_ = 0;    // where to go on looking for that line's end
    std::size_t textStart_ = 0;   // Mode::Line: the text in the buffer
    std::size_t textLength_ = 0;
    std::string joined_;
    std::size_t lineNumber_ = 1;  // of the next line
    std::size_t recordLine_ = 0;  // where the record being gathered began
    std::uint64_t recordOffset_ = 0;  // and its offset in the whole input
    std::uint64_t base_ = 0;          // the input offset of the caller's buffer's first byte
    std::size_t rowsSinceProgress_ = 0;
};

namespace {

ExtractReadResult Finish(RecordGatherer::Step step, const RecordGatherer& gatherer)
{
    ExtractReadResult result;
    if (step == RecordGatherer::Step::Failed) {
        result.status = ExtractStatus::LoneOpeningQuote;
        result.line = gatherer.FailedLine();
    } else if (step == RecordGatherer::Step::Stopped) {
        result.status = ExtractStatus::Stopped;
    }
    return result;
}


}  // namespace

ExtractReadResult ReadExtractBytes(std::string_view bytes, ExtractTable& table, const ExtractReadHooks& hooks)
{
    RecordGatherer gatherer(table, hooks);
    return Finish(gatherer.Run(bytes.data(), bytes.size(), true), gatherer);
}

ExtractReadResult ReadExtractDescriptor(int fd, ExtractTable& table, const ExtractReadHooks& hooks)
{
    // Blocks of a few megabytes: few system calls, and the buffer stays small next to the table.
    // A record longer than the buffer doubles it.
    constexpr std::size_t kBlock = std::size_t(4) << 20;
    RecordGatherer gatherer(table, hooks);
    std::string buffer(kBlock, '\0');
    std::size_t end = 0;
    bool eof = false;
    for (;;) {
        const RecordGatherer::Step step = gatherer.Run(buffer.data(), end, eof);
        if (step != RecordGatherer::Step::NeedMore)
            return Finish(step, gatherer);

        const std::size_t keep = gatherer.KeepFrom();
        if (keep > 0) {
            std::memmove(buffer.data(), buffer.data() + keep, end - keep);
            end -= keep;
            gatherer.Shift(keep);
        }
        if (end == buffer.size())
            buffer.resize(buffer.size() * 2);
        ssize_t got;
        do
            got = ::read(fd, buffer.data() + end, buffer.size() - end);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            ExtractReadResult result;
            result.status = ExtractStatus::CannotRead;
            result.failure = Status::FromErrno(errno);
            return result;
        }
        end += static_cast<std::size_t>(got);
        eof = got == 0;
    }
}

ExtractReadResult ReadExtractFile(const std::string& path, ExtractTable& table, const ExtractReadHooks& hooks)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ExtractReadResult result;
        result.status = ExtractStatus::CannotRead;
        result.failure = Status::FromErrno(errno);
        table.clear();
        return result;
    }
    const UniqueFd closer(fd);
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    if (hooks.opened)
        hooks.opened();
    ExtractReadResult result = ReadExtractDescriptor(fd, table, hooks);
    if (regular && result.status != ExtractStatus::CannotRead) {
        ExtractTable::Source& source = table.storage_->source_;
        source.known = true;
        source.device = before.st_dev;
        source.inode = before.st_ino;
        source.size = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR));
    }
    return result;
}

}  // namespace kestrune
