// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/databaseuri.h"

#include "core/text.h"

#include <optional>

namespace kestrune {
namespace {

constexpr std::string_view kMask = "****";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A query parameter's name as libpq compares it: percent-decoded; nothing when it cannot be decoded.
std::optional<std::string> DecodedName(std::string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            out += name[i];
            continue;
        }
        if (i + 2 >= name.size() || HexDigit(name[i + 1]) < 0 || HexDigit(name[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(HexDigit(name[i + 1]) * 16 + HexDigit(name[i + 2]));
        i += 2;
    }
    return out;
}

bool IsPasswordName(std::string_view name)
{
    const auto decoded = DecodedName(name);
    // A name that cannot be decoded is refused by libpq; taken as a password here, to be safe.
    if (!decoded)
        return true;
    constexpr std::string_view kPassword = "password";
    if (decoded->size() != kPassword.size())
        return false;
    for (std::size_t i = 0; i < kPassword.size(); ++i)
        if (AsciiLower((*decoded)[i]) != kPassword[i])
            return false;
    return true;
}

// Where the parts of a URI are: the user information's password (from its first ":" to the "@")
// and the query's start.
struct UriParts {
    std::size_t passwordBegin = std::string_view::npos, passwordEnd = std::string_view::npos;
    std::size_t query = std::string_view::npos;  // the first character after "?"
};

UriParts PartsOf(std::string_view uri)
{
    UriParts parts;
    const std::size_t scheme = uri.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    // libpq takes the user information up to the first "@" unless a "/" comes first.
    const std::size_t at = uri.find_first_of("@/", start);
    std::size_t rest = start;
    if (at != std::string_view::npos && uri[at] == '@') {
        const std::size_t colon = uri.find(':', start);
        if (colon < at) {
            parts.passwordBegin = colon + 1;
            parts.passwordEnd = at;
        }
        rest = at + 1;
    }
    const std::size_t mark = uri.find('?', rest);
    if (mark != std::string_view::npos)
        parts.query = mark + 1;
    return parts;
}

}  // namespace

bool HasUriScheme(std::string_view value)
{
    const std::size_t end = value.find("://");
    if (end == std::string_view::npos || end == 0)
        return false;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = AsciiLower(value[i]);
        const bool letter = c >= 'a' && c <= 'z';
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

bool UriHoldsPassword(std::string_view uri)
{
    const UriParts parts = PartsOf(uri);
    if (parts.passwordBegin != std::string_view::npos)
        return true;
    if (parts.query == std::string_view::npos)
        return false;
    std::string_view query = uri.substr(parts.query);
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        if (const std::size_t equals = item.find('='); equals != std::string_view::npos &&
                                                         IsPasswordName(item.substr(0, equals)))
            return true;
        if (amp == std::string_view::npos)
            return false;
        query.remove_prefix(amp + 1);
    }
}

std::string MaskedUri(std::string_view uri)
{
    const UriParts parts = PartsOf(uri);
    std::string out;
    std::size_t copied = 0;
    if (parts.passwordBegin != std::string_view::npos) {
        out.append(uri.substr(0, parts.passwordBegin)).append(kMask);
        copied = parts.passwordEnd;
    }
    if (parts.query == std::string_view::npos)
        return out.append(uri.substr(copied));
    out.append(uri.substr(copied, parts.query - copied));
    std::string_view query = uri.substr(parts.query);
    bool first = true;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t equals = item.find('=');
        out += first ? "" : "&";
        first = false;
        if (equals != std::string_view::npos && IsPasswordName(item.substr(0, equals)))
            out.append(item.substr(0, equals + 1)).append(kMask);
        else
            out.append(item);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace kestrune
