// SPDX-License-Identifier: GPL-3.0-or-later
#include "extract/exportfile.h"

#include "core/uniquefd.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrune {

namespace {

// The path with its empty and "." steps left out: "a//./b" and "a/b" name the same file.
std::string WithoutEmptySteps(std::string_view path)
{
    std::string out;
    if (!path.empty() && path.front() == '/')
        out += '/';
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (step.empty() || step == ".")
            continue;
        if (!out.empty() && out.back() != '/')
            out += '/';
        out += step;
    }
    return out;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (WithoutEmptySteps(a) == WithoutEmptySteps(b))
        return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<std::string> ExportFilePath(std::string_view appPath, std::string_view name,
                                          std::string_view iniFile)
{
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        if (name.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    std::string path = std::string(appPath) + std::string(name);
    if (!iniFile.empty() && SameFile(path, std::string(iniFile)))
        return std::nullopt;  // records appended to it would end up read as settings
    return path;
}

namespace {

// Reads exactly size bytes at offset; false on a failure or a file that turned out shorter.
bool ReadAt(int fd, char* out, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace

bool LastRecordIs(const std::string& path, std::string_view record)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || info.st_size <= 0)
        return false;
    // The record, its CR LF, and the LF that ends the line before it.
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    const std::size_t want = record.size() + 3;
    const std::size_t size = fileSize < want ? static_cast<std::size_t>(fileSize) : want;
    std::string tail(size, '\0');
    if (!ReadAt(file.get(), tail.data(), size, static_cast<off_t>(fileSize - size)))
        return false;
    std::string_view rest(tail);
    if (rest.back() != '\n')
        return false;
    rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    if (rest.size() < record.size() || rest.substr(rest.size() - record.size()) != record)
        return false;
    rest.remove_suffix(record.size());
    // The line must begin right there: at the file's start or after a line end.
    return rest.empty() ? size == fileSize : rest.back() == '\n';
}

std::optional<std::size_t> CountLineBreaks(int fd, std::uint64_t from, std::uint64_t to)
{
    std::size_t lines = 0;
    if (from >= to)
        return lines;
    // Sized to what is to be read, and never filled first: most calls count one group's bytes.
    const std::size_t blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(1) << 20, to - from));
    const std::unique_ptr<char[]> block(new char[blockSize]);
    while (from < to) {
        const ssize_t got = ::pread(fd, block.get(), static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, to - from)),
                                    static_cast<off_t>(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        const char* p = block.get();
        const char* const end = p + got;
        while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        from += static_cast<std::uint64_t>(got);
    }
    return lines;
}

std::optional<std::size_t> CountLines(const std::string& path)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto breaks = CountLineBreaks(file.get(), 0, size);
    char last = '\n';
    if (!breaks || (size > 0 && !ReadAt(file.get(), &last, 1, static_cast<off_t>(size - 1))))
        return std::nullopt;
    return last == '\n' ? *breaks : *breaks + 1;
}

std::string ReverseFieldSequence(std::string_view record)
{
    // The pieces front to back: each ends with the quote of a quote-comma pair, whose comma is
    // dropped; the last one is what remains.
    std::vector<std::string_view> pieces;
    while (!record.empty()) {
        const std::size_t at = record.find("\",");
        if (at == std::string_view::npos) {
            pieces.push_back(record);
            break;
        }
        pieces.push_back(record.substr(0, at + 1));
        record.remove_prefix(at + 2);
    }
    std::string result;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (it != pieces.rbegin())
            result += ',';
        result.append(*it);
    }
    return result;
}

std::string WithTxtExtension(std::string name)
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        name += ".txt";
    return name;
}

}  // namespace kestrune
