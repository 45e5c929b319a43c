// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrune {

std::string AsciiLowerCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

std::string AsciiUpperCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(s[i]) != AsciiLower(prefix[i]))
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && StartsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}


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

namespace {

// NormalizeLineBreaks within the text's own memory, when it has room for the extra bytes: moved
// back to front, so nothing is overwritten before it is read and no second copy of a large text
// is ever made. Each kind of line end is searched for once per occurrence.
std::string GrowLineBreaksInPlace(std::string text, std::size_t extra)
{
    std::size_t r = text.size();  // what is left to move: [0, r)
    text.resize(r + extra);
    char* const p = text.data();
    std::size_t w = r + extra;    // where it goes: [0, w)
    constexpr std::size_t kNone = std::size_t(-1);
    // The last LF and CR before r; kNone when there is none.
    auto last = [p](std::size_t before, char c) {
        const void* at = before ? ::memrchr(p, c, before) : nullptr;
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : kNone;
    };
    std::size_t lf = last(r, '\n');
    std::size_t cr = last(r, '\r');
    while (w != r) {  // once the two meet, what lies before is already in place
        if (lf != kNone && lf >= r)
            lf = last(r, '\n');
        if (cr != kNone && cr >= r)
            cr = last(r, '\r');
        const std::size_t brk = lf == kNone ? cr : cr == kNone ? lf : std::max(lf, cr);
        const bool pair = brk > 0 && p[brk] == '\n' && p[brk - 1] == '\r';  // read before it is overwritten
        const std::size_t tail = r - (brk + 1);  // the bytes after the line end
        w -= tail;
        std::memmove(p + w, p + brk + 1, tail);
        w -= 2;
        p[w] = '\r';
        p[w + 1] = '\n';
        r = pair ? brk - 1 : brk;
    }
    return text;
}

}  // namespace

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
    if (text.capacity() >= text.size() + extra)
        return GrowLineBreaksInPlace(std::move(text), extra);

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

std::size_t ValidUtf8Prefix(std::string_view s, bool& cutShort)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    cutShort = false;
    while (i < n) {
        // A two-byte character, as in most accented text, is checked first and alone; then a
        // three-byte one without the special second bytes of E0 and ED (the euro sign among them).
        if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        if (p[i] >= 0xE1 && p[i] <= 0xEF && p[i] != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        // Most text is ASCII: 32 bytes, then eight, at a time while none has its high bit set.
        while (i + 32 <= n && p[i] < 0x80) {
            std::uint64_t words[4];
            std::memcpy(words, p + i, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u)
                break;
            i += 32;
        }
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (const std::uint64_t high = word & 0x8080808080808080u) {
                // Straight to the first such byte, the word's lowest in memory.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                i += static_cast<std::size_t>(__builtin_clzll(high)) / 8;
#else
                i += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
#endif
                break;
            }
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t more;
        unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;  // shorter forms exist
            else if (c == 0xED)
                hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;  // past U+10FFFF
        } else {
            return i;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            if (i + k >= n) {
                cutShort = true;
                return i;
            }
            const unsigned b = p[i + k];
            if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80)
                return i;
        }
        i += more + 1;
    }
    return i;
}

bool IsValidUtf8(std::string_view s)
{
    bool cutShort = false;
    return ValidUtf8Prefix(s, cutShort) == s.size();
}

void AppendLatin1AsUtf8(std::string& out, std::string_view bytes)
{
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void AppendCodePoint(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t FirstCharLength(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (want == 1 || s.size() < want)
        return 1;
    bool cutShort = false;
    return ValidUtf8Prefix(s.substr(0, want), cutShort) == want ? want : 1;
}

bool IsOneCharacter(std::string_view s)
{
    return !s.empty() && FirstCharLength(s) == s.size();
}

namespace {

// The characters of bytes 0x80 to 0x9F; 0xA0 to 0xFF are U+00A0 to U+00FF.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88-8F
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

void AppendWindows1252AsUtf8(std::string& out, std::string_view bytes)
{
    const std::size_t start = out.size();
    out.resize(start + 3 * bytes.size());  // no character takes more than three bytes
    char* w = out.data() + start;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const unsigned u = c < 0x80 ? c : c < 0xA0 ? kWindows1252High[c - 0x80] : c;
        if (u < 0x80) {
            *w++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *w++ = static_cast<char>(0xC0 | (u >> 6));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *w++ = static_cast<char>(0xE0 | (u >> 12));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    AppendWindows1252AsUtf8(out, bytes);
    return out;
}

}  // namespace kestrune

namespace kestrune {

void AppendUtf8ElseWindows1252(std::string& out, std::string_view bytes)
{
    while (!bytes.empty()) {
        bool cutShort = false;
        const std::size_t good = ValidUtf8Prefix(bytes, cutShort);
        out.append(bytes.substr(0, good));
        bytes.remove_prefix(good);
        if (bytes.empty())
            break;
        AppendWindows1252AsUtf8(out, bytes.substr(0, 1));
        bytes.remove_prefix(1);
    }
}

std::size_t CharacterPrefix(std::string_view s, std::size_t count, std::size_t& characters)
{
    std::size_t bytes = 0;
    characters = 0;
    while (bytes < s.size() && characters < count) {
        bytes += static_cast<unsigned char>(s[bytes]) < 0x80 ? 1 : FirstCharLength(s.substr(bytes));
        ++characters;
    }
    return bytes;
}

}  // namespace kestrune
