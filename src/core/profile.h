// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The profile-file layer: an INI-style file of [Section] lines and key=value lines.
//
// Sections and keys compare without regard to case, blanks (spaces) around "=" are ignored, lines
// starting with ";" are comments, the first matching key wins. Lines end in CR LF, LF or CR; a
// UTF-8 byte order mark in front is skipped. A write replaces the key in place
// or adds it (and its section) and keeps every other line byte for byte.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"

namespace kestrune {

// Looks the key up in the profile text. Returns the stored value (up to the line end, and up to a
// NUL byte should the file hold one), or nothing when the section or key is absent.
std::optional<std::string> ProfileLookup(std::string_view fileText, std::string_view section,
                                         std::string_view key);

// Returns the profile text with the key set to value. A value is one line: it is cut at its
// first CR or LF, so a value can never add lines of its own to the file.
std::string ProfileUpdate(std::string_view fileText, std::string_view section, std::string_view key,
                          std::string_view value);

// Reads the whole file. Nothing when it is missing, unreadable, not a regular file (a pipe never
// blocks the program) or larger than 1 MB: no real configuration file comes near that.
std::optional<std::string> ReadWholeProfile(const std::string& path);

// Why an existing file at path is not read as a profile: NotRegular ("it is not a regular
// file"), Invalid ("it is larger than 1 MB", "reading it fails: ..."); ok when it is read, or
// missing, or a folder.
Status ProfileReadable(const std::string& path);

// The whole file for a change to it: empty when there is no file yet; a failure saying why when
// a file is there that cannot be read, so that a change never writes back less than was there.
Status ReadProfileForUpdate(const std::string& path, std::string& text);

// Writes the whole file through a temporary file in the same folder renamed over the old one, so
// a crash never leaves half a file. On failure nothing on disk has changed. A file that exists but
// is read-only is left alone (the write fails), as it would be for a direct write. A text over
// 1 MB is refused: it would never be read back.
Status WriteWholeProfile(const std::string& path, std::string_view text);

// GetPrivateProfileString and WritePrivateProfileString on our layer.
std::optional<std::string> GetProfileString(const std::string& path, std::string_view section,
                                            std::string_view key);
Status WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view value);

struct ProfileEntry {
    std::string_view key;
    std::string_view value;
};
// Several keys of one section with one read and one write of the file, as if written one by one.
Status WriteProfileStrings(const std::string& path, std::string_view section,
                           std::initializer_list<ProfileEntry> entries);

// One section of a profile as it stands: its name as written and its key lines in file order
// (values as ProfileLookup gives them; comments left out). A name written twice gives two sections.
struct ProfileSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};
std::vector<ProfileSection> ProfileSections(std::string_view fileText);

// Returns the profile text with every section of that name replaced by one holding the keys
// given, in their order, where the first of them stood (at the end when there was none); with
// no keys, the section is removed. Every other line stays byte for byte.
std::string ProfileReplaceSection(std::string_view fileText, std::string_view section,
                                  const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace kestrune
