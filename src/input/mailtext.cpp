#include "input/mailtext.h"

#include <cstdint>
#include <cstring>

namespace kestrune::mailtext {
namespace {

// Code points of windows-1252's bytes 0x80 to 0x9F; the undefined ones keep their own number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

void AppendCodePoint(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        // Eight ASCII bytes at a time: most text is mostly ASCII.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;  // no overlong forms
            else if (c == 0xED)
                high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;  // nothing past U+10FFFF
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

void AppendWindows1252AsUtf8(std::string& out, std::string_view bytes)
{
    out.reserve(out.size() + bytes.size() + bytes.size() / 8);
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        out.append(bytes, from, i - from);
        AppendCodePoint(out, c < 0xA0 ? kHighControls[c - 0x80] : c);
        from = i + 1;
    }
    out.append(bytes, from, std::string_view::npos);
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    AppendWindows1252AsUtf8(out, bytes);
    return out;
}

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
