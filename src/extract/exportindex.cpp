#include "extract/exportindex.h"

#include <fcntl.h>
#include <glib.h>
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
    gchar* hash = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(responseSection.data()),
                                              responseSection.size());
    std::string identity = std::string("sha256:") + hash;
    g_free(hash);
    return identity;
}

ExportTarget::ExportTarget(std::string exportPath) : path_(std::move(exportPath)), indexPath_(ExportIndexPath(path_)) {}

ExportTarget::~ExportTarget() = default;

void ExportTarget::Reset()
{
    known_.clear();
    pending_.clear();
    indexRead_ = 0;
    confirmedTo_ = 0;
}

// Takes in the index's lines added since the last look. An entry's record must begin before the
// end of the export file; entries are written in the order of their offsets, so an entry at or
// before an earlier one's offset says the earlier ones' records never came (a crash or a failed
// write between the entry and its record) or were removed with the file.
int ExportTarget::ReadNewIndexLines(int indexFd, std::uint64_t exportSize)
{
    struct stat st {};
    if (::fstat(indexFd, &st) != 0)
        return errno;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < indexRead_ || exportSize < confirmedTo_)  // either was deleted or cut short
        Reset();
    indexEnd_ = size;
    std::string added(static_cast<std::size_t>(size - indexRead_), '\0');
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
    if (lastBreak != std::string_view::npos) {
        std::string_view lines(added.data(), lastBreak + 1);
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
                    known_.emplace(line);
                continue;
            }
            std::uint64_t offset = 0;
            std::size_t digits = 0;
            while (digits < line.size() && IsDigit(line[digits]))
                offset = offset * 10 + static_cast<std::uint64_t>(line[digits++] - '0');
            if (digits == line.size() || line[digits] != ' ')
                continue;  // not an entry
            if (offset < confirmedTo_) {
                // Behind what was already confirmed: the file was replaced meanwhile; start over.
                Reset();
                return ReadNewIndexLines(indexFd, exportSize);
            }
            pending_.erase(pending_.lower_bound(offset), pending_.end());
            pending_.emplace(offset, std::string(line.substr(digits + 1)));
        }
        indexRead_ += lastBreak + 1;
    }
    // Entries whose record the file now reaches count.
    while (!pending_.empty() && pending_.begin()->first < exportSize) {
        known_.insert(std::move(pending_.begin()->second));
        pending_.erase(pending_.begin());
    }
    confirmedTo_ = exportSize;
    return 0;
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
    struct stat st {};
    const std::uint64_t exportSize = ::stat(path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const UniqueFd index(::open(indexPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (index.get() >= 0)
        ReadNewIndexLines(index.get(), exportSize);
    return known_.count(identity) != 0;
}

ExportResult ExportTarget::Export(std::string_view record, const std::string& identity, bool allowDuplicates)
{
    ExportResult result;
    if (IsExportIndexName(FileName(path_))) {
        result.failure = Status::Failure(StatusKind::Invalid, "a name ending in .idx is an index's, not an export file's");
        return result;
    }
    const TerminationSignalsHeld held;
    const UniqueFd file(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (file.get() < 0) {
        result.failure = Status::FromErrno(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.failure = Status::FromErrno(S_ISREG(st.st_mode) ? errno : EINVAL);
        return result;
    }
    while (::flock(file.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            result.failure = Status::FromErrno(errno);
            return result;
        }
    }
    if (!tookOver_)
        TakeOverOldIndex();
    const UniqueFd index(::open(indexPath_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (index.get() < 0) {
        result.failure = IndexFailure(indexPath_, Status::FromErrno(errno));
        return result;
    }
    if (::fstat(file.get(), &st) != 0) {
        result.failure = Status::FromErrno(errno);
        return result;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (const int error = ReadNewIndexLines(index.get(), size)) {
        result.failure = IndexFailure(indexPath_, Status::FromErrno(error));
        return result;
    }
    // With the lock held nobody is between an entry and its record: what the file does not reach
    // is not in it.
    if (!staleSaid_ && !pending_.empty()) {
        const std::size_t stale = pending_.size();
        result.notice = FileName(indexPath_) + " names " + std::to_string(stale) +
                        (stale == 1 ? " response that is" : " responses that are") + " not in " + FileName(path_) +
                        " (deleted or cut short, or a run that stopped): exported again";
    }
    staleSaid_ = true;
    if (!allowDuplicates && !identity.empty() && known_.count(identity)) {
        result.status = ExportStatus::Duplicate;
        return result;
    }

    // Lines of the export file so far, counted from where the last count stopped.
    if (size < bytesCounted_)
        bytesCounted_ = linesKnown_ = 0;
    if (const auto added = CountLineBreaks(file.get(), bytesCounted_, size)) {
        linesKnown_ += *added;
        bytesCounted_ = size;
    }

    // The entry first: should the record then not be written, the next entry, at the same
    // offset, takes its place; should the entry not be written, nothing is.
    if (!identity.empty()) {
        // A line cut short by a program that died is ended first, so that it stays one bad line.
        const std::string entry =
            (indexEnd_ > indexRead_ ? "\n" : "") + std::to_string(size) + " " + identity + "\n";
        if (Status indexed = AppendWhole(index.get(), entry); !indexed.ok()) {
            result.failure = IndexFailure(indexPath_, indexed);
            return result;
        }
        pending_.clear();
        indexRead_ = indexEnd_ = indexEnd_ + entry.size();
    }
    std::string line;
    line.reserve(record.size() + 2);
    line.append(record).append(kCrLf);
    if (Status appended = AppendWhole(file.get(), line); !appended.ok()) {
        if (!identity.empty())
            pending_.emplace(size, identity);
        result.failure = std::move(appended);
        return result;
    }
    result.status = ExportStatus::Exported;
    result.line = linesKnown_ + 1;  // where the record begins
    bytesCounted_ = size + line.size();
    linesKnown_ += 1 + static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
    if (!identity.empty())
        known_.insert(identity);
    confirmedTo_ = size + line.size();
    return result;
}

Status DeleteExportFileAndIndex(const std::string& exportPath)
{
    if (::unlink(exportPath.c_str()) != 0)
        return Status::FromErrno(errno);
    ::unlink(ExportIndexPath(exportPath).c_str());
    return {};
}

}  // namespace kestrune
