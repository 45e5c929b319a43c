// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/mailboxname.h"

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace kestrune {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

// The next code point of UTF-8 text at i, moving i past it; U+FFFD for a byte that starts none.
char32_t NextCodePoint(std::string_view s, std::size_t& i)
{
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    const int more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (more < 0 || i + static_cast<std::size_t>(more) > s.size())
        return 0xFFFD;
    char32_t cp = c & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(more);
    return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp;
}

bool Printable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

std::string EncodeMailboxName(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (Printable(c)) {
            out += c == '&' ? "&-" : std::string(1, static_cast<char>(c));
            ++i;
            continue;
        }
        // The run of other characters, as UTF-16 big-endian bytes in base64.
        std::vector<std::uint8_t> bytes;
        while (i < utf8.size() && !Printable(static_cast<unsigned char>(utf8[i]))) {
            char32_t cp = NextCodePoint(utf8, i);
            auto unit = [&bytes](char32_t u) {
                bytes.push_back(static_cast<std::uint8_t>(u >> 8));
                bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            };
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
        out += '&';
        std::uint32_t bits = 0;
        int held = 0;
        for (const std::uint8_t b : bytes) {
            bits = (bits << 8) | b;
            held += 8;
            while (held >= 6) {
                held -= 6;
                out += kBase64[(bits >> held) & 0x3F];
            }
        }
        if (held > 0)
            out += kBase64[(bits << (6 - held)) & 0x3F];
        out += '-';
    }
    return out;
}

std::string DecodeMailboxName(std::string_view mutf7)
{
    std::string out;
    for (std::size_t i = 0; i < mutf7.size();) {
        if (mutf7[i] != '&') {
            out += mutf7[i++];
            continue;
        }
        const std::size_t dash = mutf7.find('-', i + 1);
        if (dash == std::string_view::npos) {
            out.append(mutf7.substr(i));
            break;
        }
        if (dash == i + 1) {
            out += '&';
            i = dash + 1;
            continue;
        }
        // Base64 to UTF-16 code units to code points; anything amiss keeps the part as it is.
        std::vector<char16_t> units;
        std::uint32_t bits = 0;
        int held = 0;
        bool valid = true;
        for (std::size_t k = i + 1; k < dash && valid; ++k) {
            const int v = Base64Value(mutf7[k]);
            valid = v >= 0;
            bits = (bits << 6) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
            held += 6;
            if (held >= 16) {
                held -= 16;
                units.push_back(static_cast<char16_t>((bits >> held) & 0xFFFF));
            }
        }
        std::string decoded;
        for (std::size_t k = 0; k < units.size() && valid; ++k) {
            char32_t cp = units[k];
            if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++k] - 0xDC00);
            else if (cp >= 0xD800 && cp <= 0xDFFF)
                valid = false;
            AppendCodePoint(decoded, cp);
        }
        if (valid && !units.empty())
            out += decoded;
        else
            out.append(mutf7.substr(i, dash + 1 - i));
        i = dash + 1;
    }
    return out;
}

}  // namespace kestrune
