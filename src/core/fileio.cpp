// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/fileio.h"

#include "core/uniquefd.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
void ReserveLarge(std::string& bytes, std::size_t size)
{
    bytes.reserve(size);
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    if (size < 2 * kHuge)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t alignedStart = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t alignedEnd = (start + size) & ~(kHuge - 1);
    if (alignedEnd > alignedStart)
        ::madvise(reinterpret_cast<void*>(alignedStart), alignedEnd - alignedStart, MADV_HUGEPAGE);
}

FileReadResult ReadWholeDescriptor(int fd)
{
    FileReadResult result;
    std::size_t used = 0;
    result.bytes.resize(1 << 16);
    for (;;) {
        if (used == result.bytes.size())
            result.bytes.resize(result.bytes.size() * 2);
        const ssize_t got = ::read(fd, result.bytes.data() + used, result.bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.status = Status::FromErrno(errno);
            break;
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    result.bytes.resize(used);
    return result;
}

namespace {

enum class SizeRule { MustMatch, ToEnd };

FileReadResult ReadRegularFile(const std::string& path, SizeRule rule, std::size_t maxSize, Links links)
{
    FileReadResult result;
    // Read to its end, a named pipe is waited for like any input; read whole, it is refused.
    const int wait = rule == SizeRule::ToEnd ? 0 : O_NONBLOCK | O_NOCTTY;
    const int follow = links == Links::Refuse ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | wait | follow));
    if (fd.get() < 0) {
        result.status = errno == ELOOP && links == Links::Refuse ? LinkRefused() : Status::FromErrno(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.status = Status::FromErrno(errno);
        return result;
    }
    if (S_ISDIR(st.st_mode)) {
        result.status = Status::FromErrno(EISDIR);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {  // a pipe or device has no size to trust
        if (rule == SizeRule::MustMatch || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            result.status = Status::Failure(StatusKind::NotRegular);
            return result;
        }
        return ReadWholeDescriptor(fd.get());
    }
    if (static_cast<std::size_t>(st.st_size) > maxSize) {
        result.status = Status::FromErrno(EFBIG);
        return result;
    }

    // One byte more than the size is asked for: a read that fills it shows a file that grew while
    // it was read, one that falls short of the size a file that shrank. A regular file answers a
    // read with all it has, so one read normally does.
    const auto size = static_cast<std::size_t>(st.st_size);
    // Room for the line ends a text with LF or CR alone gains when they become CR LF: only
    // address space, never touched unless used.
    ReserveLarge(result.bytes, size + 1 + size / 8);
    result.bytes.resize(size + 1);
    std::size_t used = 0;
    while (used < size + 1) {
        const std::size_t wanted = size + 1 - used;
        const ssize_t got = ::read(fd.get(), result.bytes.data() + used, wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.status = Status::FromErrno(errno);
            result.bytes.clear();
            return result;
        }
        used += static_cast<std::size_t>(got);
        // Short of what was asked once the size is in: the end of the file. (Before that, a read
        // may come back short for a file of gigabytes; ask again.)
        if (got == 0 || (used >= size && static_cast<std::size_t>(got) < wanted))
            break;
    }
    if (used != size && rule == SizeRule::MustMatch) {
        result.status = Status::Failure(StatusKind::Changed);
        result.bytes.clear();
        return result;
    }
    if (used == size + 1 && rule == SizeRule::ToEnd) {
        // It grew, or the size was not its length: read on to the end.
        result.bytes.resize(used);
        FileReadResult rest = ReadWholeDescriptor(fd.get());
        if (!rest.ok()) {
            result.status = std::move(rest.status);
            result.bytes.clear();
            return result;
        }
        result.bytes += rest.bytes;
        return result;
    }
    result.bytes.resize(used);
    return result;
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::size_t maxSize, Links links)
{
    return ReadRegularFile(path, SizeRule::MustMatch, maxSize, links);
}

FileReadResult ReadFileToEnd(const std::string& path)
{
    return ReadRegularFile(path, SizeRule::ToEnd, std::string::npos, Links::Follow);
}

FileReadResult ReadListedFileToEnd(const std::string& path)
{
    return ReadRegularFile(path, SizeRule::ToEnd, std::string::npos, Links::Refuse);
}

Status LinkRefused()
{
    return Status::Failure(StatusKind::NotRegular, "a symbolic link, not followed");
}


bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

TerminationSignalsHeld::TerminationSignalsHeld()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaddset(&set, sig);
    held_ = ::pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
}

TerminationSignalsHeld::~TerminationSignalsHeld()
{
    if (held_)
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

Status AppendWhole(int fd, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int error = put < 0 ? errno : EIO;
            // The part that did arrive comes off the end again (the descriptor appends, so our
            // bytes are the last ones): no torn line stays behind.
            if (written > 0) {
                const off_t end = ::lseek(fd, 0, SEEK_CUR);
                if (end >= static_cast<off_t>(written) && ::ftruncate(fd, end - static_cast<off_t>(written)) != 0) {
                    // nothing more can be done for the file
                }
            }
            return Status::FromErrno(error);
        }
        written += static_cast<std::size_t>(put);
    }
    return {};
}

Status AppendToFile(const std::string& path, std::string_view bytes)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (fd.get() < 0)
        return Status::FromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode))
        return Status::FromErrno(EISDIR);
    // One write, so that concurrent appends never interleave; Ctrl+C or a shutdown waits for the
    // append to be whole.
    const TerminationSignalsHeld held;
    if (Status appended = AppendWhole(fd.get(), bytes); !appended.ok())
        return appended;
    return Status::FromErrno(::close(fd.release()) != 0 ? errno : 0);
}

Status CreateFileWith(const std::string& path, std::string_view bytes)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);

    // Written as a nameless file, then given its name: the name never shows a partial file.
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd.get() >= 0) {
        if (!WriteAll(fd.get(), bytes))
            return Status::FromErrno(errno);
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return Status::FromErrno(errno);
        return Status::FromErrno(::close(fd.release()) == 0 ? 0 : errno);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Status::FromErrno(errno);

    // A file system without nameless files: a uniquely named one, linked to the name and removed,
    // with the terminating signals held so that it cannot stay behind.
    const TerminationSignalsHeld held;
    std::string temporary = folder + "/.kestrune-XXXXXX";
    UniqueFd tmp(::mkostemp(temporary.data(), O_CLOEXEC));
    if (tmp.get() < 0)
        return Status::FromErrno(errno);
    int error = 0;
    const mode_t mask = 022;
    if (!WriteAll(tmp.get(), bytes) || ::fchmod(tmp.get(), 0666 & ~mask) != 0 || ::close(tmp.release()) != 0 ||
        ::link(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    ::unlink(temporary.c_str());
    return Status::FromErrno(error);
}

int ReplaceFileVia(const std::string& named, const std::function<int(const std::string& temporary)>& write)
{
    // A link keeps pointing at the file it names, which is the one replaced.
    std::string path = named;
    if (char* real = ::realpath(named.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    UniqueFd tmp(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!tmp.valid())
        return errno;
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~022);
    int error = ::fchmod(tmp.get(), mode) == 0 ? 0 : errno;
    if (error == 0)
        error = write(temporary);
    if (error == 0) {
        // The writer may have written through a descriptor of its own: flush by name.
        UniqueFd written(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
        if (!written.valid() || ::fsync(written.get()) != 0)
            error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

}  // namespace kestrune
