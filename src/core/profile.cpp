// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/text.h"
#include "core/uniquefd.h"

namespace kestrune {
namespace {


std::string_view TrimBlanks(std::string_view s)
{
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

constexpr std::size_t kLargestProfile = std::size_t(1) << 20;

// One line of the file: its content without the line end, and where it starts and ends
// (end includes the line end) in the file text.
struct Line {
    std::string_view content;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Calls visit with each line, front to back, until it returns false. A line ends at CR LF, LF
// or a lone CR (files from old Macintosh editors); a byte order mark in front is no part of the
// first line.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit)
{
    std::size_t pos = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    while (pos < text.size()) {
        const auto brk = text.find_first_of("\r\n", pos);
        const std::size_t contentEnd = brk == std::string_view::npos ? text.size() : brk;
        std::size_t end = contentEnd;
        if (brk != std::string_view::npos)
            end = text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? brk + 2 : brk + 1;
        if (!visit(Line{text.substr(pos, contentEnd - pos), pos, end}))
            return;
        pos = end;
    }
}

// "[Name]" gives Name; anything else gives nothing.
std::optional<std::string_view> SectionName(std::string_view line)
{
    const auto t = TrimBlanks(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return TrimBlanks(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line)
{
    const auto lead = line.find_first_not_of(' ');
    if (lead == std::string_view::npos || line[lead] == ';')
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    KeyLine kl;
    kl.key = TrimBlanks(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    const auto vstart = value.find_first_not_of(' ');
    kl.value = vstart == std::string_view::npos ? std::string_view{} : value.substr(vstart);
    return kl;
}

// The line holding the first matching key, in any section of that name.
std::optional<Line> FindKeyLine(std::string_view text, std::string_view section, std::string_view key)
{
    std::optional<Line> found;
    bool inSection = false;
    ForEachLine(text, [&](const Line& line) {
        if (const auto name = SectionName(line.content)) {
            inSection = EqualNoCase(*name, section);
            return true;
        }
        if (inSection) {
            const auto kl = ParseKeyLine(line.content);
            if (kl && EqualNoCase(kl->key, key)) {
                found = line;
                return false;
            }
        }
        return true;
    });
    return found;
}

std::string_view OneLine(std::string_view value)
{
    const auto cut = value.find_first_of("\r\n");
    return cut == std::string_view::npos ? value : value.substr(0, cut);
}

}  // namespace

std::optional<std::string> ProfileLookup(std::string_view fileText, std::string_view section,
                                         std::string_view key)
{
    const auto at = FindKeyLine(fileText, section, key);
    if (!at)
        return std::nullopt;
    std::string_view value = ParseKeyLine(at->content)->value;
    const auto nul = value.find('\0');
    if (nul != std::string_view::npos)
        value = value.substr(0, nul);
    return std::string(value);
}

std::string ProfileUpdate(std::string_view fileText, std::string_view section, std::string_view key,
                          std::string_view value)
{
    const std::string keyLine = std::string(key) + "=" + std::string(OneLine(value));

    if (const auto at = FindKeyLine(fileText, section, key)) {
        const Line& old = *at;
        std::string out(fileText.substr(0, old.begin));
        out += keyLine;
        // Keep the old line's own line end.
        out += fileText.substr(old.begin + old.content.size(), old.end - old.begin - old.content.size());
        out += fileText.substr(old.end);
        return out;
    }

    // Add the key at the end of the first matching section, after its last non-blank line.
    bool inSection = false;
    std::optional<Line> insertAfter;
    ForEachLine(fileText, [&](const Line& line) {
        if (const auto name = SectionName(line.content)) {
            if (insertAfter)
                return false;
            inSection = EqualNoCase(*name, section);
            if (inSection)
                insertAfter = line;
            return true;
        }
        if (inSection && !TrimBlanks(line.content).empty())
            insertAfter = line;
        return true;
    });

    std::string out;
    if (insertAfter) {
        const Line& at = *insertAfter;
        out.assign(fileText.substr(0, at.end));
        if (at.end == at.begin + at.content.size())  // last line without a line end
            out += "\r\n";
        out += keyLine;
        out += "\r\n";
        out += fileText.substr(at.end);
        return out;
    }
    out.assign(fileText);
    if (!out.empty() && out.back() != '\n' && out.back() != '\r' && out != kByteOrderMark)
        out += "\r\n";
    out += "[";
    out += section;
    out += "]\r\n";
    out += keyLine;
    out += "\r\n";
    return out;
}

std::optional<std::string> ReadWholeProfile(const std::string& path)
{
    auto result = ReadWholeFile(path, kLargestProfile);
    if (!result.ok())
        return std::nullopt;
    return std::move(result.bytes);
}

Status ProfileReadable(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {};
        return Status::Failure(StatusKind::Invalid, "reading it fails: " + Status::FromErrno(errno).Text());
    }
    struct stat st {};
    const bool known = ::fstat(fd.get(), &st) == 0;
    if (!known || S_ISDIR(st.st_mode))
        return {};
    if (!S_ISREG(st.st_mode))
        return Status::Failure(StatusKind::NotRegular, "it is not a regular file");
    if (static_cast<std::size_t>(st.st_size) > kLargestProfile)
        return Status::Failure(StatusKind::Invalid, "it is larger than 1 MB");
    return {};
}

Status ReadProfileForUpdate(const std::string& path, std::string& text)
{
    text.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return {};
    if (auto read = ReadWholeProfile(path)) {
        text = std::move(*read);
        return {};
    }
    // A link to nowhere holds nothing yet; anything else that is there is kept.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return {};
    const Status refusal = ProfileReadable(path);
    return Status::Failure(StatusKind::Invalid,
                           "it is not changed: " + (refusal.ok() ? std::string("reading it fails") : refusal.Text()));
}

Status WriteWholeProfile(const std::string& path, std::string_view text)
{
    if (text.size() > kLargestProfile)
        return Status::Failure(StatusKind::Invalid, "it is not changed: it would grow past 1 MB, the most the program reads");
    // Write to the file a link points at, so the link survives.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }

    mode_t mode = 0666 & ~0022;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Status::Failure(StatusKind::NotRegular);
        if (::access(target.c_str(), W_OK) != 0)
            return Status::FromErrno(errno);
        mode = st.st_mode & 07777;
    }

    std::string tmp = target + ".XXXXXX";
    UniqueFd fd(::mkstemp(tmp.data()));
    if (!fd.valid())
        return Status::FromErrno(errno);
    int error = 0;
    if (!WriteAll(fd.get(), text) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
        error = errno;
    if (fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tmp.c_str(), target.c_str()) == 0)
        return {};
    if (error == 0)
        error = errno;
    ::unlink(tmp.c_str());
    return Status::FromErrno(error);
}

std::optional<std::string> GetProfileString(const std::string& path, std::string_view section,
                                            std::string_view key)
{
    const auto text = ReadWholeProfile(path);
    if (!text)
        return std::nullopt;
    return ProfileLookup(*text, section, key);
}

Status WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value)
{
    return WriteProfileStrings(path, section, {{key, value}});
}

Status WriteProfileStrings(const std::string& path, std::string_view section,
                           std::initializer_list<ProfileEntry> entries)
{
    // A file that exists but cannot be read must not be replaced by one holding only this key.
    std::string old;
    if (Status read = ReadProfileForUpdate(path, old); !read.ok())
        return read;
    for (const ProfileEntry& entry : entries)
        old = ProfileUpdate(old, section, entry.key, entry.value);
    return WriteWholeProfile(path, old);
}

std::vector<ProfileSection> ProfileSections(std::string_view fileText)
{
    std::vector<ProfileSection> sections;
    ForEachLine(fileText, [&](const Line& line) {
        if (const auto name = SectionName(line.content)) {
            sections.push_back({std::string(*name), {}});
        } else if (!sections.empty()) {
            if (const auto kl = ParseKeyLine(line.content)) {
                std::string_view value = kl->value;
                value = value.substr(0, value.find('\0'));
                sections.back().keys.emplace_back(std::string(kl->key), std::string(value));
            }
        }
        return true;
    });
    return sections;
}

std::string ProfileReplaceSection(std::string_view fileText, std::string_view section,
                                  const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string block;
    if (!keys.empty()) {
        block.append("[").append(section).append("]\r\n");
        for (const auto& [key, value] : keys)
            block.append(key).append("=").append(OneLine(value)).append("\r\n");
    }
    std::string out;
    out.reserve(fileText.size() + block.size());
    bool inSection = false, placed = false;
    std::string heldBlanks;  // the blank lines that end a replaced section stay between sections
    ForEachLine(fileText, [&](const Line& line) {
        const std::string_view whole = fileText.substr(line.begin, line.end - line.begin);
        if (const auto name = SectionName(line.content)) {
            out += heldBlanks;
            heldBlanks.clear();
            inSection = EqualNoCase(*name, section);
            if (inSection && !placed) {
                out += block;
                placed = true;
            }
        }
        if (!inSection)
            out.append(whole);
        else if (TrimBlanks(line.content).empty())
            heldBlanks.append(whole);
        else if (!SectionName(line.content))
            heldBlanks.clear();
        return true;
    });
    out += heldBlanks;
    if (!placed && !block.empty()) {
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += "\r\n";
        const std::size_t lastLine = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
        const std::string_view last = std::string_view(out).substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        if (!out.empty() && !TrimBlanks(last.substr(0, last.find_first_of("\r\n"))).empty())
            out += "\r\n";  // a blank line between sections, as people write them
        out += block;
    }
    if (fileText.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        out.insert(0, kByteOrderMark);
    return out;
}

}  // namespace kestrune
