// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include <algorithm>

#include "core/profile.h"
#include "core/text.h"

namespace kestrune {

namespace {

// ReadIniValue on a file already read (nothing when it could not be).
std::string IniValueFrom(const std::optional<std::string>& fileText, std::string_view section, std::string_view key,
                         std::string_view defaultValue, int n)
{
    const auto stored = fileText ? ProfileLookup(*fileText, section, key) : std::nullopt;
    std::string_view value = stored ? std::string_view(*stored) : defaultValue;
    const std::size_t room = n > 1 ? static_cast<std::size_t>(n - 1) : 0;
    if (value.size() > room)
        value = value.substr(0, room);
    return std::string(TrimLeadingSpaces(value));
}

}  // namespace

std::string ReadIniValue(const std::string& iniFile, std::string_view section, std::string_view key,
                         std::string_view defaultValue, int n)
{
    return IniValueFrom(ReadWholeProfile(iniFile), section, key, defaultValue, n);
}

Status WriteIniValue(const std::string& iniFile, std::string_view section, std::string_view key,
                     std::string_view value)
{
    return WriteProfileString(iniFile, section, key, value);
}

double LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    double sign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        sign = text[i] == '-' ? -1 : 1;
        ++i;
    }
    double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    return sign * value;
}

std::string_view SettingsNeverFindAField(const ParseSettings& s)
{
    if (s.LabelEnd.empty())
        return {};
    if (s.LabelEnd == s.EndTag)
        return "Label End and End Tag are the same: no field can be found.  Please change one of them in the Setup.";
    if (s.EndTag == "&" && s.LabelEnd == s.Filler)
        return "Label End and Filler are the same: no field can be found.  Please change one of them in the Setup.";
    return {};
}

std::string SettingAsUtf8(std::string_view value)
{
    return IsValidUtf8(value) ? std::string(value) : Windows1252ToUtf8(value);
}

void SettingsAsUtf8(ParseSettings& s)
{
    for (std::string* value : {&s.EndTag, &s.LabelEnd, &s.Filler, &s.StartField})
        *value = SettingAsUtf8(*value);
}

ParseSettings LoadParseSettings(const std::string& iniFile)
{
    return ParseSettingsFrom(ReadWholeProfile(iniFile));  // read once for all five values
}

ParseSettings ParseSettingsFrom(const std::optional<std::string>& text)
{
    ParseSettings s;
    s.LabelEnd = IniValueFrom(text, "SingleParse", "LabelEnd", "=", 5);
    s.EndTag = IniValueFrom(text, "SingleParse", "EndTag", "&", 5);
    s.Filler = IniValueFrom(text, "SingleParse", "Filler", "+", 5);
    s.DateOption = LeadingNumber(IniValueFrom(text, "SingleParse", "DateOption", "0", 5));
    s.StartField = IniValueFrom(text, "SingleParse", "StartField", "", 100);
    SettingsAsUtf8(s);
    return s;
}

std::string ReadExportFiles(const std::string& iniFile)
{
    return ReadIniValue(iniFile, "Settings", "ExportFiles", kDefaultExportFiles, 99);
}

Status SaveParseSettings(const std::string& iniFile, const ParseSettings& settings, bool dateChecked)
{
    // One write of the file for all five (each a rename and an fsync).
    return WriteProfileStrings(iniFile, "SingleParse",
                        {{"LabelEnd", TrimSpaces(settings.LabelEnd)},
                         {"EndTag", TrimSpaces(settings.EndTag)},
                         {"Filler", TrimSpaces(settings.Filler)},
                         {"StartField", settings.StartField},
                         {"DateOption", dateChecked ? "1" : "0"}});
}

std::vector<std::string> ReadRecentFiles(const std::string& iniFile)
{
    std::vector<std::string> paths;
    const auto text = ReadWholeProfile(iniFile);
    for (std::size_t i = 1; text && i <= kRecentFiles; ++i) {
        auto path = ProfileLookup(*text, "Recent", "File" + std::to_string(i));
        if (path && !path->empty() && std::find(paths.begin(), paths.end(), *path) == paths.end())
            paths.push_back(std::move(*path));
    }
    return paths;
}

Status AddRecentFile(const std::string& iniFile, const std::string& path)
{
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos)
        return {};  // a name a profile line cannot hold is not remembered
    std::vector<std::string> paths = ReadRecentFiles(iniFile);
    if (!paths.empty() && paths.front() == path)
        return {};
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > kRecentFiles)
        paths.resize(kRecentFiles);
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t i = 0; i < paths.size(); ++i)
        keys.emplace_back("File" + std::to_string(i + 1), paths[i]);
    std::string text;
    if (Status read = ReadProfileForUpdate(iniFile, text); !read.ok())
        return read;
    return WriteWholeProfile(iniFile, ProfileReplaceSection(text, "Recent", keys));
}

}  // namespace kestrune
