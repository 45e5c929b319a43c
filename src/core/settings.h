// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The configuration file: how every key is read and written, and the parse settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kestrune {

// Reads one key the way the whole program reads its keys: the stored value, or the default when
// the key or the file is absent, cut to n - 1 characters, leading spaces removed. Spaces at the
// end of the value itself stay.
std::string ReadIniValue(const std::string& iniFile, std::string_view section, std::string_view key,
                         std::string_view defaultValue, int n);

// Stores the value under the key, creating the file, section and key as needed. Fails unless the
// write reached the disk.
Status WriteIniValue(const std::string& iniFile, std::string_view section, std::string_view key,
                     std::string_view value);

// The numeric value of a text: leading blanks skipped, then the longest leading decimal number
// (sign, digits, fraction); text that does not begin with a number gives 0.
double LeadingNumber(std::string_view text);

struct ParseSettings {
    std::string EndTag = "&";
    std::string LabelEnd = "=";
    std::string Filler = "+";
    std::string StartField;
    double DateOption = 0;  // 1 puts a "Date" field first; any other number does not

    bool dateField() const { return DateOption == 1; }
};

// Why no field can ever be found under the settings, or "" when one can: a LabelEnd equal to the
// EndTag is never inside a pair, and one equal to the Filler of URL-encoded text (EndTag "&") is
// turned into a space before labels are looked for.
std::string_view SettingsNeverFindAField(const ParseSettings& settings);

// A setting's text as the parser compares it with a response, which is always UTF-8: UTF-8 as it
// is, anything else read as windows-1252 (a kestrune.ini saved by an old editor, or a shell's
// $'\xa7' on the command line).
std::string SettingAsUtf8(std::string_view value);
// EndTag, LabelEnd, Filler and StartField of s so.
void SettingsAsUtf8(ParseSettings& s);

// Defaults of the configuration keys.
inline constexpr std::string_view kDefaultExportFiles = "Export1.txt,Export2.txt,Export3.txt";
inline constexpr std::string_view kDefaultFileTypes = "All Files (*.*),Text Files (*.txt)";

// The five "SingleParse" keys, read in the program's order: LabelEnd, EndTag, Filler,
// DateOption, StartField.
ParseSettings LoadParseSettings(const std::string& iniFile);
// The same from the file's text as read (nothing: the defaults).
ParseSettings ParseSettingsFrom(const std::optional<std::string>& fileText);

// "ExportFiles", read after the parse settings each time the parse window loads.
std::string ReadExportFiles(const std::string& iniFile);

// File, Recent: the e-mails, mailboxes and folders opened last, newest first, in [Recent] File1..8.
inline constexpr std::size_t kRecentFiles = 8;
std::vector<std::string> ReadRecentFiles(const std::string& iniFile);
// Puts path first (once), keeping at most kRecentFiles.
Status AddRecentFile(const std::string& iniFile, const std::string& path);

// Save in the Setup dialog: the five keys, in its order.
Status SaveParseSettings(const std::string& iniFile, const ParseSettings& settings, bool dateChecked);

}  // namespace kestrune
