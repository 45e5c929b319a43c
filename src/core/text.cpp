#include "core/text.h"

#include <cstring>

namespace kestrune {

std::string_view TrimLeadingSpaces(std::string_view s)
{
    const auto first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string_view TrimSpaces(std::string_view s)
{
    s = TrimLeadingSpaces(s);
    const auto last = s.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

std::vector<std::string> SplitList(std::string_view value)
{
    std::vector<std::string> entries;
    for (auto comma = value.find(','); comma != std::string_view::npos; comma = value.find(',')) {
        entries.emplace_back(TrimSpaces(value.substr(0, comma)));
        value = TrimSpaces(value.substr(comma + 1));
    }
    entries.emplace_back(TrimSpaces(value));
    return entries;
}

std::string NormalizeLineBreaks(std::string text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto next = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return at ? static_cast<const char*>(at) : end;
    };

    // Count what must grow first: most files use one kind of line end throughout, and a file
    // already in CR LF comes back as it is.
    std::size_t extra = 0;
    for (const char* lf = next(begin, '\n'); lf != end; lf = next(lf + 1, '\n'))
        if (lf == begin || lf[-1] != '\r')
            ++extra;
    for (const char* cr = next(begin, '\r'); cr != end; cr = next(cr + 1, '\r'))
        if (cr + 1 == end || cr[1] != '\n')
            ++extra;
    if (extra == 0)
        return text;

    std::string out;
    out.reserve(text.size() + extra);
    const char* from = begin;
    const char* lf = next(begin, '\n');
    const char* cr = next(begin, '\r');
    while (from != end) {
        if (lf < from)
            lf = next(from, '\n');
        if (cr < from)
            cr = next(from, '\r');
        const char* brk = lf < cr ? lf : cr;
        out.append(from, brk);
        if (brk == end)
            break;
        out += kCrLf;
        from = brk + (brk == cr && brk + 1 != end && brk[1] == '\n' ? 2 : 1);
    }
    return out;
}

}  // namespace kestrune
