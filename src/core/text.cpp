#include "core/text.h"

#include <algorithm>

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

std::string NormalizeLineBreaks(std::string text)
{
    // Count what must grow first: most files already use CR LF throughout and come back as they are.
    std::size_t extra = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\r') {
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
            else
                ++extra;
        } else if (text[i] == '\n') {
            ++extra;
        }
    }
    if (extra == 0)
        return text;

    std::string out;
    out.reserve(n + extra);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += kCrLf;
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += kCrLf;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kestrune
