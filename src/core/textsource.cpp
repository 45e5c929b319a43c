#include "core/textsource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
