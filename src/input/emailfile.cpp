// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/emailfile.h"

#include <algorithm>
#include <cctype>

#include "core/fileio.h"
#include "core/text.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

EmailFile FromRead(FileReadResult read, const ParseSettings& settings)
{
    EmailFile loaded;
    if (!read.ok()) {
        loaded.status = std::move(read.status);
        return loaded;
    }
    loaded.email = LoadEmailText(std::move(read.bytes), settings.StartField, settings.LabelEnd);
    loaded.section = FindResponseSection(loaded.email, settings);
    if (!loaded.section)
        loaded.noResponse = NoResponseReason(loaded.email, settings);
    return loaded;
}

}  // namespace

EmailFile LoadEmail(const std::string& path, const ParseSettings& settings, Links links)
{
    return FromRead(ReadWholeFile(path, std::string::npos, links), settings);
}

MessageSummary SummarizeMessage(const std::string& path)
{
    MessageSummary summary;
    FileReadResult read = ReadWholeFile(path);
    if (!read.ok())
        return summary;
    // Only the header block is decoded: the body is not needed for a list.
    std::string& bytes = read.bytes;
    const std::size_t lf = bytes.find("\n\n");
    const std::size_t crlf = bytes.find("\r\n\r\n");
    const std::size_t end = std::min(lf, crlf);
    if (end != std::string::npos)
        bytes.resize(end + (end == lf ? 2 : 4));
    const LoadedEmail email = LoadEmailText(std::move(bytes), {});
    std::string_view headers = HeaderBlock(email);
    while (!headers.empty()) {
        const std::size_t eol = headers.find("\r\n");
        const std::string_view line = headers.substr(0, eol);
        headers.remove_prefix(eol == std::string_view::npos ? headers.size() : eol + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string value(TrimSpaces(line.substr(colon + 1)));
        const auto is = [name](std::string_view want) {
            return EqualNoCase(name, want);
        };
        if (summary.date.empty() && is("Date"))
            summary.date = value;
        else if (summary.from.empty() && is("From"))
            summary.from = value;
        else if (summary.subject.empty() && is("Subject"))
            summary.subject = value;
    }
    return summary;
}

EmailFile LoadMailboxMessage(const MboxIndex& mailbox, std::size_t index, const ParseSettings& settings)
{
    return FromRead(mailbox.message(index), settings);
}

}  // namespace kestrune
