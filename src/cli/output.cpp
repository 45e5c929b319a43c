// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/displayname.h"

namespace kestrune::cli {
namespace {

constexpr std::string_view kPrefix = "kestrune-cli: ";

// One line, written at once, so that lines of other writers never break into it.
void ErrorLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Output::Output()
{
    buffer_.reserve(kFlushAt + 4096);
}

void Output::flush()
{
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
        failed_ = true;
    buffer_.clear();
}

// A large block goes out as it is, without a copy into the buffer.
void Output::writeLarge(std::string_view bytes)
{
    flush();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        failed_ = true;
}

bool Output::finish()
{
    flush();
    if (std::fflush(stdout) == 0 && !failed_ && !std::ferror(stdout))
        return true;
    say("standard output", std::strerror(errno));
    return false;
}

void Output::say(std::string_view message)
{
    std::string line(kPrefix);
    line.append(message).append("\n");
    ErrorLine(line);
}

void Output::say(std::string_view name, std::string_view message)
{
    std::string line(kPrefix);
    line.append(DisplayName(name)).append(": ").append(message).append("\n");
    ErrorLine(line);
}

void Output::sayUsage(std::string_view message, std::string_view usage)
{
    std::string text;
    if (!message.empty())
        text.append(kPrefix).append(DisplayName(message)).append("\n");
    text.append(usage);
    if (usage.empty() || usage.back() != '\n')
        text += '\n';
    ErrorLine(text);
}

}  // namespace kestrune::cli
