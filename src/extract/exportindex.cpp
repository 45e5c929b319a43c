// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/exportindex.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fileio.h"
#include "extract/exportfile.h"
#include "core/text.h"
#include "core/uniquefd.h"

namespace kestrune {
namespace {

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '<'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '>' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}


}  // namespace

std::string ExportIndexPath(const std::string& exportPath)
{
    return exportPath + ".idx";
}

bool IsExportIndexName(std::string_view name)
{
    constexpr std::string_view kIdx = ".idx";
    return name.size() >= kIdx.size() && StartsWithNoCase(name.substr(name.size() - kIdx.size()), kIdx);
}

namespace {

// The index's name before it took the export file's whole name: the name up to the last "." of
// the file's own name, then ".idx" (Orders.txt and Orders.csv shared Orders.idx).
std::string OldIndexPath(const std::string& exportPath)
{
    const std::size_t slash = exportPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = exportPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return exportPath + ".idx";
    return exportPath.substr(0, dot) + ".idx";
}

std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failure of the index, said with its name: the export file's own failures name no file.
Status IndexFailure(const std::string& indexPath, const Status& status)
{
    std::string text = FileName(indexPath) + ": " + status.Text();
    return status.kind() == StatusKind::System ? Status::FromErrno(status.code(), std::move(text))
                                               : Status::Failure(status.kind(), std::move(text));
}

}  // namespace

std::string MessageIdOf(std::string_view headers)
{
    while (!headers.empty()) {
        const std::size_t end = headers.find('\n');
        const std::string_view line = headers.substr(0, end);
        if (StartsWithNoCase(line, "Message-ID:"))
            return std::string(TrimBlanks(line.substr(11)));
        if (end == std::string_view::npos)
            break;
        headers.remove_prefix(end + 1);
    }
    return std::string();
}

std::string ResponseIdentity(std::string_view messageId, std::string_view responseSection)
{
    const std::string_view id = TrimBlanks(messageId);
    if (!id.empty()) {
        std::string identity = "id:";
        // One line each in the index: no line break may come in with a broken header.
        for (const char c : id)
            identity += (c == '\r' || c == '\n') ? ' ' : c;
        return identity;
    }
    // libcrypto, which the database client has in the process already: GLib here would be loaded
    // at every start, before the mail decoder can choose how GLib allocates.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(responseSection.data(), responseSection.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string identity = "sha256:";
    for (unsigned int i = 0; i < length; ++i) {
        identity += kHex[digest[i] >> 4];
        identity += kHex[digest[i] & 0x0F];
    }
    return identity;
}

std::size_t IdentitySet::Find(std::string_view identity, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.at == 0)
            return i;
        if (slot.hash == hash && bytes_.compare(slot.at - 1, identity.size(), identity) == 0 &&
            bytes_[slot.at - 1 + identity.size()] == '\n')
            return i;
    }
}

bool IdentitySet::contains(std::string_view identity) const
{
    if (slots_.empty())
        return false;
    const std::uint64_t hash = std::hash<std::string_view>()(identity);
    return slots_[Find(identity, hash)].at != 0;
}

void IdentitySet::insert(std::string_view identity)
{
    if ((count_ + 1) * 2 > slots_.size())
        Grow();
    const std::uint64_t hash = std::hash<std::string_view>()(identity);
    Slot& slot = slots_[Find(identity, hash)];
    if (slot.at != 0)
        return;
    slot.hash = hash;
    slot.at = bytes_.size() + 1;
    bytes_.append(identity).push_back('\n');
    ++count_;
}

void IdentitySet::Grow()
{
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.at == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].at != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void IdentitySet::clear()
{
    bytes_.clear();
    bytes_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
}

ExportTarget::ExportTarget(std::string exportPath) : path_(std::move(exportPath)), indexPath_(ExportIndexPath(path_)) {}

ExportTarget::~ExportTarget()
{
    // Whatever was queued goes in now; nobody hears of it, but nothing taken is dropped.
    if (!queue_.empty())
        Flush();
}

void ExportTarget::Reset()
{
    known_.clear();
    pending_.clear();
    indexRead_ = 0;
    confirmedTo_ = 0;
}

namespace {

// Whether the file of size bytes ends its last line; an unreadable one is taken as not.
bool EndsLine(int fd, std::uint64_t size)
{
    char last = 0;
    return size > 0 && ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) == 1 && last == '\n';
}

}  // namespace

// Entries whose record the file now holds whole count: it reaches the next entry's offset, or
// the last one's record ends the file's last line. A record cut short by a program killed while
// writing its group stays out.
void ExportTarget::Confirm(int exportFd, std::uint64_t exportSize)
{
    while (!pending_.empty() && pending_.begin()->first < exportSize) {
        const auto next = std::next(pending_.begin());
        if (next != pending_.end() ? next->first > exportSize : !EndsLine(exportFd, exportSize))
            break;
        known_.insert(std::move(pending_.begin()->second));
        pending_.erase(pending_.begin());
    }
    confirmedTo_ = exportSize;
}

// Takes in the index's lines added since the last look. An entry's record must begin before the
// end of the export file; entries are written in the order of their offsets, so an entry at or
// before an earlier one's offset says the earlier ones' records never came (a crash or a failed
// write between the entry and its record) or were removed with the file.
int ExportTarget::ReadNewIndexLines(int indexFd, int exportFd, std::uint64_t exportSize)
{
    struct stat st {};
    if (::fstat(indexFd, &st) != 0)
        return errno;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < indexRead_ || exportSize < confirmedTo_)  // either was deleted or cut short
        Reset();
    indexEnd_ = size;
    // A block at a time, so that a long index costs what its identities take, not its text too.
    std::size_t block = std::size_t(1) << 20;
    std::string added;
    while (indexRead_ < size) {
        added.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block, size - indexRead_)));
        std::size_t got = 0;
        while (got < added.size()) {
            const ssize_t n = ::pread(indexFd, added.data() + got, added.size() - got, static_cast<off_t>(indexRead_ + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Only whole lines count; a line being written by a program that died stays out.
        const std::size_t lastBreak = std::string_view(added.data(), got).rfind('\n');
        if (lastBreak == std::string_view::npos) {
            if (got < added.size() || indexRead_ + got >= size)
                break;
            block *= 2;  // one line longer than the block
            continue;
        }
        if (!TakeIndexLines(std::string_view(added.data(), lastBreak + 1), exportSize)) {
            // Behind what was already confirmed: the file was replaced meanwhile; start over.
            Reset();
            return ReadNewIndexLines(indexFd, exportFd, exportSize);
        }
        indexRead_ += lastBreak + 1;
    }
    Confirm(exportFd, exportSize);
    return 0;
}

// Takes in whole lines of the index; false when an entry lies behind what was confirmed.
bool ExportTarget::TakeIndexLines(std::string_view lines, std::uint64_t exportSize)
{
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (!IsDigit(line.front())) {
            // An entry of the older index, without an offset: it counts while the file has records.
            if (exportSize > 0)
                known_.insert(line);
            continue;
        }
        std::uint64_t offset = 0;
        std::size_t digits = 0;
        while (digits < line.size() && IsDigit(line[digits]))
            offset = offset * 10 + static_cast<std::uint64_t>(line[digits++] - '0');
        if (digits == line.size() || line[digits] != ' ')
            continue;  // not an entry
        if (offset < confirmedTo_)
            return false;
        // A later entry at or before an earlier one's offset takes its place: entries count only
        // once every line read is in.
        pending_.erase(pending_.lower_bound(offset), pending_.end());
        pending_.emplace(offset, std::string(line.substr(digits + 1)));
    }
    return true;
}

void ExportTarget::TakeOverOldIndex()
{
    tookOver_ = true;
    const std::string old = OldIndexPath(path_);
    struct stat st {};
    if (old == indexPath_ || ::lstat(indexPath_.c_str(), &st) == 0 || errno != ENOENT)
        return;
    // Its entries say nothing of a file that is gone or empty.
    if (::stat(path_.c_str(), &st) != 0 || st.st_size == 0 || ::lstat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (::link(old.c_str(), indexPath_.c_str()) == 0)
        ::unlink(old.c_str());
}

bool ExportTarget::Contains(const std::string& identity)
{
    if (identity.empty())
        return false;
    if (!tookOver_)
        TakeOverOldIndex();
    const UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    const std::uint64_t exportSize =
        file.get() >= 0 && ::fstat(file.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const UniqueFd index(::open(indexPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (index.get() >= 0)
        ReadNewIndexLines(index.get(), file.get(), exportSize);
    return known_.contains(identity);
}

ExportResult ExportTarget::Export(std::string_view record, const std::string& identity, bool allowDuplicates)
{
    Add(record, identity, allowDuplicates);
    return std::move(Flush().front());
}

void ExportTarget::Add(std::string_view record, std::string identity, bool allowDuplicates)
{
    queuedBytes_ += record.size() + identity.size();
    queue_.push_back({std::string(record), std::move(identity), allowDuplicates});
}

// With the export file locked: the index opened and read up to now, a record cut short at the
// file's end taken off, and the file's size.
Status ExportTarget::Locked(int fd, UniqueFd& index, std::uint64_t& size, std::string& notice)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Status::FromErrno(S_ISREG(st.st_mode) ? errno : EINVAL);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return Status::FromErrno(errno);
    if (!tookOver_)
        TakeOverOldIndex();
    index = UniqueFd(::open(indexPath_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (index.get() < 0)
        return IndexFailure(indexPath_, Status::FromErrno(errno));
    if (::fstat(fd, &st) != 0)
        return Status::FromErrno(errno);
    size = static_cast<std::uint64_t>(st.st_size);
    if (const int error = ReadNewIndexLines(index.get(), fd, size))
        return IndexFailure(indexPath_, Status::FromErrno(error));
    // With the lock held nobody is between an entry and its record: a record the index names
    // that the file holds only in part, at its end, is what a program killed while writing left.
    const auto torn = pending_.lower_bound(size);
    if (torn != pending_.begin() && !EndsLine(fd, size) && ::ftruncate(fd, static_cast<off_t>(std::prev(torn)->first)) == 0) {
        size = std::prev(torn)->first;
        confirmedTo_ = size;
    }
    // What the file does not hold is not in it.
    if (!staleSaid_ && !pending_.empty()) {
        const std::size_t stale = pending_.size();
        notice = FileName(indexPath_) + " names " + std::to_string(stale) +
                 (stale == 1 ? " response that is" : " responses that are") + " not in " + FileName(path_) +
                 " (deleted or cut short, or a run that stopped): exported again";
    }
    staleSaid_ = true;
    return {};
}

// Appends the queued records that are no duplicates: their entries first, in one write, then the
// records, in one write. Should the records not be written, the next group's entries, at the
// same offsets, take their places; should the entries not be written, nothing is.
void ExportTarget::Append(int fd, int indexFd, std::uint64_t size, std::vector<ExportResult>& results)
{
    // Lines of the export file so far, counted from where the last count stopped.
    if (size < bytesCounted_)
        bytesCounted_ = linesKnown_ = 0;
    if (const auto added = CountLineBreaks(fd, bytesCounted_, size)) {
        linesKnown_ += *added;
        bytesCounted_ = size;
    }
    // A line cut short by a program that died is ended first, so that it stays one bad line.
    std::string entries = indexEnd_ > indexRead_ ? "\n" : "";
    std::string records;
    std::vector<std::pair<std::uint64_t, std::size_t>> claims;  // offset, queued
    std::unordered_set<std::string_view> inGroup;
    std::size_t lines = linesKnown_;
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        const Waiting& q = queue_[i];
        if (!q.allowDuplicates && !q.identity.empty() && (known_.contains(q.identity) || inGroup.count(q.identity))) {
            results[i].status = ExportStatus::Duplicate;
            continue;
        }
        const std::uint64_t offset = size + records.size();
        if (!q.identity.empty()) {
            ((entries += std::to_string(offset)) += ' ') += q.identity;
            entries += '\n';
            inGroup.insert(q.identity);
            claims.emplace_back(offset, i);
        }
        results[i].status = ExportStatus::Exported;
        results[i].line = lines + 1;  // where the record begins
        lines += 1 + static_cast<std::size_t>(std::count(q.record.begin(), q.record.end(), '\n'));
        records.append(q.record).append(kCrLf);
    }
    const auto fail = [&results](const Status& why) {
        for (ExportResult& r : results)
            if (r.status == ExportStatus::Exported) {
                r.status = ExportStatus::Failed;
                r.failure = why;
                r.line = 0;
            }
    };
    if (!claims.empty()) {
        if (Status indexed = AppendWhole(indexFd, entries); !indexed.ok())
            return fail(IndexFailure(indexPath_, indexed));
        pending_.clear();
        indexRead_ = indexEnd_ = indexEnd_ + entries.size();
    }
    if (records.empty())
        return;
    if (Status appended = AppendWhole(fd, records); !appended.ok()) {
        for (const auto& [offset, i] : claims)
            pending_.emplace(offset, queue_[i].identity);
        return fail(appended);
    }
    for (const auto& [offset, i] : claims)
        known_.insert(queue_[i].identity);
    bytesCounted_ = size + records.size();
    linesKnown_ = lines;
    confirmedTo_ = size + records.size();
}

std::vector<ExportResult> ExportTarget::Flush()
{
    std::vector<ExportResult> results(queue_.size());
    const auto fail = [&results](const Status& why) {
        for (ExportResult& r : results)
            r.failure = why;
    };
    if (queue_.empty()) {
        return results;
    } else if (IsExportIndexName(FileName(path_))) {
        fail(Status::Failure(StatusKind::Invalid, "a name ending in .idx is an index's, not an export file's"));
    } else {
        const TerminationSignalsHeld held;
        const UniqueFd file(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
        UniqueFd index;
        std::uint64_t size = 0;
        std::string notice;
        Status locked = file.get() < 0 ? Status::FromErrno(errno) : Locked(file.get(), index, size, notice);
        if (locked.ok())
            Append(file.get(), index.get(), size, results);
        else
            fail(locked);
        results.front().notice = std::move(notice);
    }
    queue_.clear();
    queuedBytes_ = 0;
    return results;
}

Status DeleteExportFileAndIndex(const std::string& exportPath)
{
    if (::unlink(exportPath.c_str()) != 0)
        return Status::FromErrno(errno);
    ::unlink(ExportIndexPath(exportPath).c_str());
    return {};
}

}  // namespace kestrune
