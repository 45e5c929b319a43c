// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/mailtext.h"

#include "core/text.h"

#include <cstdint>
#include <cstring>

namespace kestrune::mailtext {

std::size_t FindLineBreak(std::string_view text, std::size_t from)
{
    if (from >= text.size())
        return std::string_view::npos;
    const char* const begin = text.data();
    const std::size_t left = text.size() - from;
    const void* lf = std::memchr(begin + from, '\n', left);
    const std::size_t lfAt = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : text.size();
    if (const void* cr = std::memchr(begin + from, '\r', lfAt - from))
        return static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
    return lf ? lfAt : std::string_view::npos;
}

std::string ToUtf8(std::string bytes)
{
    if (IsValidUtf8(bytes))
        return bytes;
    return Windows1252ToUtf8(bytes);
}

std::string UnflowText(std::string_view text, bool delSp)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::string paragraph;  // the flowed lines joined so far
    std::size_t paragraphDepth = 0;
    bool open = false;  // the last line was flowed: the next one of the same depth goes on here

    auto endParagraph = [&] {
        if (paragraphDepth > 0) {
            out.append(paragraphDepth, '>');
            out += ' ';
        }
        out += paragraph;
        out += "\r\n";
        paragraph.clear();
        open = false;
    };

    std::size_t pos = 0;
    bool endedWithBreak = false;
    while (pos < text.size()) {
        const std::size_t brk = FindLineBreak(text, pos);
        std::string_view line = text.substr(pos, brk == std::string_view::npos ? std::string_view::npos : brk - pos);
        if (brk == std::string_view::npos) {
            pos = text.size();
            endedWithBreak = false;
        } else {
            pos = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
            endedWithBreak = true;
        }

        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '>')
            ++depth;
        line.remove_prefix(depth);
        if (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);  // space-stuffing
        const bool signature = line == "-- ";
        const bool flowed = !signature && !line.empty() && line.back() == ' ';

        if (open && depth != paragraphDepth)
            endParagraph();  // a quote depth change ends the paragraph
        paragraphDepth = depth;
        if (flowed && delSp)
            line.remove_suffix(1);
        paragraph += line;
        open = flowed;
        if (!flowed)
            endParagraph();
    }
    if (open)
        endParagraph();
    if (!endedWithBreak && out.size() >= 2)
        out.resize(out.size() - 2);
    return out;
}

}  // namespace kestrune::mailtext
