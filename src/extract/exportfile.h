// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Export files: records appended, one line each, to files in the program folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The path of an export file: AppPath followed by the name, its bytes as they are (whatever their
// encoding). A name must stay inside the program folder, be one line of printable characters,
// and not name the configuration file iniFile: an absolute name, one with a ".." step, one with a
// control character or line break, or the configuration file gives nothing.
std::optional<std::string> ExportFilePath(std::string_view appPath, std::string_view name,
                                          std::string_view iniFile);

// Whether the last line of the file at path is exactly record (its line end CR LF or LF). Only
// the file's tail is read; a file that is missing, empty or unreadable gives false.
bool LastRecordIs(const std::string& path, std::string_view record);

// The LF bytes of an open file between the offsets from and to; nothing when a read fails.
std::optional<std::size_t> CountLineBreaks(int fd, std::uint64_t from, std::uint64_t to);

// The number of lines of the file at path (a last line without its line end counts too); nothing
// when it cannot be read.
std::optional<std::size_t> CountLines(const std::string& path);

// The record with the order of its fields reversed: it is cut at every double quote followed by
// a comma. Applied twice it gives the record back.
std::string ReverseFieldSequence(std::string_view record);

// A saved file's name: ".txt" is added unless the fourth character from the end is a ".".
std::string WithTxtExtension(std::string name);

}  // namespace kestrune
