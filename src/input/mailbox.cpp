// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/mailbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "input/mailmessage.h"
#include "input/mailtext.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune {
namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;
constexpr std::size_t kKeep = 8;  // bytes kept before a new block: the look-behind of a separator
constexpr std::string_view kSeparator = "\nFrom ";

// The first "\nFrom " in [p, p + n). glibc's memmem does about 1 GB/s here, which alone would take
// a second over a big mailbox; a line end followed by "F" is rare, and sixteen bytes at a time
// are tested for it.
const char* FindSeparator(const char* p, std::size_t n)
{
    const std::size_t k = kSeparator.size();
    if (n < k)
        return nullptr;
    const char* const end = p + n;
    const char* at = p;
#if defined(__SSE2__)
    const __m128i lineEnd = _mm_set1_epi8('\n');
    const __m128i capitalF = _mm_set1_epi8('F');
    for (; at + 17 <= end; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lineEnd), _mm_cmpeq_epi8(next, capitalF))));
        while (mask) {
            const char* candidate = at + __builtin_ctz(mask);
            if (candidate + k <= end && std::memcmp(candidate, kSeparator.data(), k) == 0)
                return candidate;
            mask &= mask - 1;
        }
    }
#endif
    for (; at + k <= end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - k + 1 - at)));
        if (!at)
            return nullptr;
        if (std::memcmp(at, kSeparator.data(), k) == 0)
            return at;
    }
    return nullptr;
}

int OpenForReading(const std::string& path, int& error)
{
    int fd;
    do {
        // Without waiting: a named pipe must not block the opening; a mailbox is a regular file,
        // read by offsets.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

bool LooksLikeMbox(std::string_view firstBytes, bool cutShort)
{
    return firstBytes.substr(0, 5) == "From " && mailtext::FindLineBreak(firstBytes) != std::string_view::npos &&
           LooksLikeMessage(firstBytes, cutShort);
}

bool IsMboxFile(const std::string& path)
{
    int error = 0;
    const int fd = OpenForReading(path, error);
    if (fd < 0)
        return false;
    std::string head(16384, '\0');
    ssize_t n;
    do {
        n = ::pread(fd, head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    head.resize(static_cast<std::size_t>(n));
    // A header block longer than what was read still counts when every line so far is a field.
    const std::size_t lastBreak = head.find_last_of('\n');
    const bool cutShort = static_cast<std::size_t>(n) == 16384;
    if (cutShort && lastBreak != std::string::npos)
        head.resize(lastBreak + 1);
    return LooksLikeMbox(head, cutShort);
}

std::string MboxMessageBytes(std::string_view raw)
{
    std::string_view fromLine;
    if (raw.substr(0, 5) == "From ") {
        const std::size_t end = raw.find('\n');
        fromLine = raw.substr(0, end == std::string_view::npos ? raw.size() : end + 1);
        raw.remove_prefix(fromLine.size());
    }
    // The empty line that stood before the next "From " line belongs to the mailbox, not to the message.
    if (raw.size() >= 4 && raw.substr(raw.size() - 4) == "\r\n\r\n")
        raw.remove_suffix(2);
    else if (raw.size() >= 2 && raw.substr(raw.size() - 2) == "\n\n")
        raw.remove_suffix(1);

    std::string out;
    out.reserve(raw.size());
    std::size_t copied = 0;
    for (std::size_t hit = raw.find(">From "); hit != std::string_view::npos; hit = raw.find(">From ", hit + 1)) {
        std::size_t lineStart = hit;
        while (lineStart > 0 && raw[lineStart - 1] == '>')
            --lineStart;
        if (lineStart > 0 && raw[lineStart - 1] != '\n' && raw[lineStart - 1] != '\r')
            continue;
        out.append(raw, copied, lineStart - copied);
        copied = lineStart + 1;  // one ">" less
    }
    out.append(raw, copied, std::string_view::npos);
    // Inside a mailbox every message is a message, whatever field a mail program wrote first
    // (Python's email writes Subject first when a script sets it first): its "From " line stays
    // to say so, where the header block alone would read as text.
    if (!fromLine.empty() && !LooksLikeMessage(out) && LooksLikeMessage(std::string(fromLine) + out))
        out.insert(0, fromLine);
    return out;
}

MboxScanner::MboxScanner(const std::string& path)
{
    fd_ = OpenForReading(path, error_);
    eof_ = fd_ < 0;
}

MboxScanner::MboxScanner(std::string_view bytes) : data_(bytes.data()), blockUsed_(bytes.size()), size_(bytes.size())
{
    eof_ = true;
    current_ = 0;
}

MboxScanner::~MboxScanner()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool MboxScanner::fill()
{
    if (eof_)
        return false;
    // Keep the last few bytes: a separator may straddle the blocks, and its check looks back.
    const std::size_t keep = std::min(blockUsed_, kKeep);
    const std::size_t drop = blockUsed_ - keep;
    if (block_.size() != kBlock + kKeep)
        block_.resize(kBlock + kKeep);
    std::memmove(block_.data(), block_.data() + drop, keep);
    data_ = block_.data();
    blockOffset_ += drop;
    blockUsed_ = keep;
    searchFrom_ = keep >= kSeparator.size() - 1 ? keep - (kSeparator.size() - 1) : 0;
    ssize_t n;
    do {
        n = ::read(fd_, block_.data() + blockUsed_, block_.size() - blockUsed_);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        error_ = errno;
    if (n <= 0) {
        eof_ = true;
        size_ = blockOffset_ + blockUsed_;
        return false;
    }
    blockUsed_ += static_cast<std::size_t>(n);
    return true;
}

std::optional<MboxScanner::Range> MboxScanner::next()
{
    if (error_ || (fd_ < 0 && !data_))
        return std::nullopt;
    if (!current_) {
        current_ = 0;  // the first message begins at the start, with its "From " line
        if (!fill())
            return std::nullopt;
    }
    for (;;) {
        const char* const base = data_;
        const void* found = blockUsed_ > searchFrom_
                                ? FindSeparator(base + searchFrom_, blockUsed_ - searchFrom_)
                                : nullptr;
        if (found) {
            const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(found) - base);  // the '\n'
            searchFrom_ = i + 1;
            // Before the buffer is only the start of the file: that counts as a line start.
            auto before = [&](std::size_t back) { return i >= back ? base[i - back] : '\n'; };
            const bool afterEmptyLine = before(1) == '\n' || (before(1) == '\r' && before(2) == '\n');
            const std::uint64_t at = blockOffset_ + i + 1;
            if (afterEmptyLine && at > *current_) {
                const Range range{*current_, at};
                current_ = at;
                return range;
            }
            continue;
        }
        if (!fill()) {
            if (error_)
                return std::nullopt;
            if (size_ <= *current_)
                return std::nullopt;
            const Range range{*current_, size_};
            current_ = size_;
            return range;
        }
    }
}

FileReadResult ReadMboxRange(int fd, MboxScanner::Range range)
{
    FileReadResult result;
    try {
        const std::uint64_t length = range.end - range.begin;
        if (length > std::numeric_limits<std::size_t>::max() / 2)
            throw std::length_error("message too long");
        result.bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        result.status = Status::FromErrno(ENOMEM);
        return result;
    } catch (const std::length_error&) {
        result.status = Status::FromErrno(EFBIG);
        return result;
    }
    std::size_t done = 0;
    while (done < result.bytes.size()) {
        const ssize_t n = ::pread(fd, result.bytes.data() + done, result.bytes.size() - done,
                                  static_cast<off_t>(range.begin + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.status = Status::FromErrno(errno);
            break;
        }
        if (n == 0) {
            result.status = Status::Failure(StatusKind::Changed);  // the mailbox shrank since it was indexed
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    result.bytes.resize(done);
    return result;
}

MboxIndex::MboxIndex(const std::string& path)
{
    MboxScanner scanner(path);
    while (const auto range = scanner.next())
        starts_.push_back(range->begin);
    error_ = scanner.status().code();
    if (error_ || starts_.empty()) {
        starts_.clear();
        return;
    }
    starts_.push_back(scanner.size());
    fd_ = ::fcntl(scanner.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = errno;
        starts_.clear();
    }
    starts_.shrink_to_fit();
}

MboxIndex::~MboxIndex()
{
    if (fd_ >= 0)
        ::close(fd_);
}

MboxIndex::MboxIndex(MboxIndex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), starts_(std::move(other.starts_))
{
    other.starts_.clear();
}

MboxIndex& MboxIndex::operator=(MboxIndex&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        starts_ = std::move(other.starts_);
        other.starts_.clear();
    }
    return *this;
}

FileReadResult MboxIndex::message(std::size_t index) const
{
    if (index >= count()) {
        FileReadResult result;
        result.status = Status::FromErrno(EINVAL);
        return result;
    }
    FileReadResult result = ReadMboxRange(fd_, {starts_[index], starts_[index + 1]});
    if (result.ok())
        result.bytes = MboxMessageBytes(result.bytes);
    return result;
}

bool IsMaildir(const std::string& folder)
{
    struct stat st;
    return ::stat((folder + "/cur").c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::stat((folder + "/new").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::vector<std::string>> MaildirMessages(const std::string& folder, std::vector<std::string>* links)
{
    struct Entry {
        std::uint64_t time;
        std::string name;
        std::string path;
    };
    std::vector<Entry> entries;
    for (const char* sub : {"cur", "new"}) {
        const std::string dir = folder + "/" + sub;
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return Status::FromErrno(errno);
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.empty() || name[0] == '.')
                continue;
            std::string path = dir + "/" + name;
            bool regular = e->d_type == DT_REG;
            bool link = e->d_type == DT_LNK;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
                link = S_ISLNK(st.st_mode);
            }
            if (link && links)
                links->push_back(path);
            if (!regular)
                continue;
            // The name begins with the delivery time in seconds; a name without one sorts last.
            std::uint64_t time = 0;
            std::size_t digits = 0;
            while (digits < name.size() && digits < 19 && name[digits] >= '0' && name[digits] <= '9')
                time = time * 10 + static_cast<std::uint64_t>(name[digits++] - '0');
            if (digits == 0)
                time = std::numeric_limits<std::uint64_t>::max();
            entries.push_back({time, name, std::move(path)});
        }
        ::closedir(d);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.name < b.name; });
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (Entry& e : entries)
        paths.push_back(std::move(e.path));
    return paths;
}

}  // namespace kestrune
