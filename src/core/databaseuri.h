// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A database connection URI (postgresql://user:password@host/db?key=value) read the way libpq
// reads it, only as far as its password goes: whether it holds one, and the URI to show with
// any password masked.

#include <string>
#include <string_view>

namespace kestrune {

// Whether a value begins with a scheme (letters, digits, "+", "-", "." and then "://").
bool HasUriScheme(std::string_view value);

// Whether the URI gives a password in any spelling libpq takes: in its user information
// ("user:password@", everything before the first "@" that comes before any "/"), or as a
// query parameter whose name, percent-decoded, is "password" in any case ("?%70assword=").
bool UriHoldsPassword(std::string_view uri);

// The URI as it may be shown: each password it holds replaced by "****"; any other value as it is.
std::string MaskedUri(std::string_view uri);

}  // namespace kestrune
