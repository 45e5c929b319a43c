// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/textsource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

std::size_t StringSource::Read(char* into, std::size_t max)
{
    const std::size_t n = std::min(max, text_.size() - at_);
    if (n > 0)
        std::memcpy(into, text_.data() + at_, n);
    at_ += n;
    return n;
}

FileSource FileSource::Open(const std::string& path)
{
    FileSource source(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)));
    if (!source.fd_.valid())
        source.status_ = Status::FromErrno(errno);
    return source;
}

std::unique_ptr<TextSource> FileSource::Another() const
{
    if (!fd_.valid())
        return nullptr;
    const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);  // pread leaves the shared offset alone
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSource>(UniqueFd(fd));
}

std::uint64_t FileSource::SizeNow() const
{
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileSource::Read(char* into, std::size_t max)
{
    if (!status_.ok() || max == 0)
        return 0;
    std::size_t got = 0;
    while (got < max) {
        const ssize_t n = ::pread(fd_.get(), into + got, max - got, static_cast<off_t>(at_ + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            status_ = Status::FromErrno(errno);
            got = 0;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    at_ += got;
    return got;
}

}  // namespace kestrune
