// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/emailtext.h"

#include <algorithm>
#include <iterator>

#include "core/text.h"
#include "input/mailmessage.h"
#include "input/mailtext.h"
#include "input/section.h"

namespace kestrune {
namespace {


}  // namespace

LoadedEmail LoadEmailText(std::string bytes, std::string_view startField, std::string_view labelEnd)
{
    LoadedEmail out;
    // A mark some editors write first is no text; left in, a windows-1252 reading shows it as "ï»¿".
    if (WithoutByteOrderMark(bytes).size() != bytes.size())
        bytes.erase(0, kByteOrderMark.size());
    if (!LooksLikeMessage(bytes)) {
        out.text = NormalizeLineBreaks(mailtext::ToUtf8(std::move(bytes)));
        return out;
    }
    // A mailbox message's "From " line (see MboxMessageBytes) is no header field.
    if (bytes.compare(0, 5, "From ") == 0) {
        const std::size_t end = bytes.find('\n');
        bytes.erase(0, end == std::string::npos ? bytes.size() : end + 1);
    }
    MessageText message = DecodeMessage(bytes, startField, labelEnd);
    bytes = std::string();  // a big message need not be held twice
    out.isMessage = true;
    out.text = std::move(message.headers);
    out.text += kCrLf;
    out.bodyStart = out.text.size();
    out.text += message.body;
    out.html = std::move(message.html);
    out.problems = std::move(message.problems);
    out.tooDeep = message.tooDeep;
    out.tooManyParts = message.tooManyParts;
    return out;
}

std::string NoResponseReason(const LoadedEmail& email, const ParseSettings& settings)
{
    if (email.tooManyParts)
        return "the message has too many parts to be read";
    if (email.tooDeep)
        return "the message is nested too deeply to be read: its parts go more than " + std::to_string(kMaxMimeDepth) +
               " levels deep";
    const std::string_view label = settings.StartField;
    if (!TrimSpaces(label).empty())
        return "the First Field Label \"" + std::string(label) + "\" was not found in this e-mail";
    return {};
}

std::optional<ResponseSection> FindResponseSection(const LoadedEmail& email, const ParseSettings& settings)
{
    const std::string_view body = std::string_view(email.text).substr(email.bodyStart);
    auto section = FindResponseSection(body, settings);
    if (section) {
        section->begin += email.bodyStart;
        section->end += email.bodyStart;
    }
    return section;
}

std::string_view HeaderBlock(const LoadedEmail& email)
{
    return std::string_view(email.text).substr(0, email.isMessage ? email.bodyStart : 0);
}

std::string ShortHeaderBlock(std::string_view headerBlock)
{
    constexpr std::string_view kShown[] = {"From", "To", "Date", "Subject"};
    std::string_view found[std::size(kShown)];
    for (std::size_t at = 0; at < headerBlock.size();) {
        std::size_t end = headerBlock.find(kCrLf, at);
        if (end == std::string_view::npos)
            end = headerBlock.size();
        const std::string_view line = headerBlock.substr(at, end - at);
        at = end + kCrLf.size();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        for (std::size_t i = 0; i < std::size(kShown); ++i) {
            // The first of each, as a mail program shows it; names are compared without regard to case.
            if (found[i].empty() && EqualNoCase(name, kShown[i]))
                found[i] = line;
        }
    }
    std::string out;
    for (const std::string_view line : found) {
        if (!line.empty())
            out.append(line).append(kCrLf);
    }
    if (!out.empty())
        out += kCrLf;
    return out;
}

}  // namespace kestrune
