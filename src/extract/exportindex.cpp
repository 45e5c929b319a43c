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

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (g_ascii_tolower(s[i]) != g_ascii_tolower(prefix[i]))
            return false;
    return true;
}

}  // namespace

std::string ExportIndexPath(const std::string& exportPath)
{
    const std::size_t slash = exportPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = exportPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return exportPath + ".idx";
    return exportPath.substr(0, dot) + ".idx";
}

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

int ExportTarget::ReadNewIndexLines(int indexFd)
{
    struct stat st {};
    if (::fstat(indexFd, &st) != 0)
        return errno;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size < indexRead_) {  // the index was deleted and begun anew
        known_.clear();
        indexRead_ = 0;
    }
    std::string added(size - indexRead_, '\0');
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
    if (lastBreak == std::string_view::npos)
        return 0;
    std::string_view lines(added.data(), lastBreak + 1);
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            known_.emplace(line);
        lines.remove_prefix(end + 1);
    }
    indexRead_ += lastBreak + 1;
    return 0;
}

bool ExportTarget::Contains(const std::string& identity)
{
    if (identity.empty())
        return false;
    const UniqueFd index(::open(indexPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (index.get() >= 0)
        ReadNewIndexLines(index.get());
    return known_.count(identity) != 0;
}

ExportResult ExportTarget::Export(std::string_view record, const std::string& identity, bool allowDuplicates)
{
    ExportResult result;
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
    const UniqueFd index(::open(indexPath_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (index.get() < 0) {
        result.failure = Status::FromErrno(errno);
        return result;
    }
    if (const int error = ReadNewIndexLines(index.get())) {
        result.failure = Status::FromErrno(error);
        return result;
    }
    if (!allowDuplicates && !identity.empty() && known_.count(identity)) {
        result.status = ExportStatus::Duplicate;
        return result;
    }

    // Lines of the export file so far, counted from where the last count stopped.
    if (::fstat(file.get(), &st) != 0) {
        result.failure = Status::FromErrno(errno);
        return result;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size < bytesCounted_)
        bytesCounted_ = linesKnown_ = 0;
    if (const auto added = CountLineBreaks(file.get(), bytesCounted_, size)) {
        linesKnown_ += *added;
        bytesCounted_ = size;
    }

    std::string line;
    line.reserve(record.size() + 2);
    line.append(record).append(kCrLf);
    if (Status appended = AppendWhole(file.get(), line); !appended.ok()) {
        result.failure = std::move(appended);
        return result;
    }
    result.status = ExportStatus::Exported;
    result.line = linesKnown_ + 1;  // where the record begins
    bytesCounted_ = size + line.size();
    linesKnown_ += 1 + static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
    if (!identity.empty()) {
        // The record stands in the file; should its identity not make it into the index, the
        // response is at worst offered again, never lost.
        const std::string entry = identity + "\n";
        if (AppendWhole(index.get(), entry).ok()) {
            known_.insert(identity);
            indexRead_ += entry.size();
        }
    }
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
