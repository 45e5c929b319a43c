// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stdoutfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/fileio.h"

namespace kestrune::cli {

PrivateFolder::PrivateFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kestrune-cli.XXXXXX";
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
    else
        error_ = errno;
}

PrivateFolder::~PrivateFolder()
{
    if (path_.empty())
        return;
    // The writers leave files of their own only, never folders.
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((path_ + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
}

std::string BinaryOutputRefusal(std::string_view what)
{
    if (!::isatty(STDOUT_FILENO))
        return {};
    return "a terminal, which " + std::string(what) +
           " would only garble: redirect standard output to a file or a program, or name a file";
}

Status CopyFileToStandardOutput(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::FromErrno(errno);
    std::vector<char> block(1 << 16);
    Status status;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                status = Status::FromErrno(errno);
            break;
        }
        if (!WriteAll(STDOUT_FILENO, std::string_view(block.data(), static_cast<std::size_t>(n)))) {
            status = Status::FromErrno(errno);
            break;
        }
    }
    ::close(fd);
    return status;
}

Status WriteThroughStandardOutput(std::string_view name, const std::function<Status(const std::string& path)>& write)
{
    const PrivateFolder folder;
    if (folder.path().empty())
        return Status::FromErrno(folder.error());
    const std::string path = folder.path() + "/" + std::string(name);
    if (Status written = write(path); !written.ok())
        return written;
    return CopyFileToStandardOutput(path);
}

}  // namespace kestrune::cli
