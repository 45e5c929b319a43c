// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/apppath.h"
#include "core/settings.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::ScopedEnv;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

TEST(Settings, DefaultsWithoutFile)
{
    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    const ParseSettings s = LoadParseSettings(ini);
    EXPECT_EQ(s.LabelEnd, "=");
    EXPECT_EQ(s.EndTag, "&");
    EXPECT_EQ(s.Filler, "+");
    EXPECT_EQ(s.DateOption, 0);
    EXPECT_EQ(s.StartField, "");
    EXPECT_EQ(ReadExportFiles(ini), "Export1.txt,Export2.txt,Export3.txt");
    EXPECT_EQ(ReadIniValue(ini, "Settings", "FileTypes", kDefaultFileTypes, 99),
              "All Files (*.*),Text Files (*.txt)");
    EXPECT_EQ(ReadIniValue(ini, "Settings", "DefaultDir", "", 100), "");
    EXPECT_FALSE(test::FileExists(ini));  // reading never creates the file
}

TEST(Settings, StoredValuesAreCutAndTrimmed)
{
    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    WriteFile(ini, "[SingleParse]\r\nLabelEnd=abcdef\r\nEndTag=\r\nFiller=\t*\r\nStartField=" +
                       std::string(120, 'x') + "\r\n[Settings]\r\nExportFiles=  a.txt , b.txt  \r\n");
    const ParseSettings s = LoadParseSettings(ini);
    // Short fields are cut at four characters: "abcdef" comes back as "abcd".
    EXPECT_EQ(s.LabelEnd, "abcd");
    EXPECT_EQ(s.EndTag, "");  // present and empty: line mode
    // Leading spaces are dropped but a tab is not, so a tab can be part of the filler.
    EXPECT_EQ(s.Filler, "\t*");
    EXPECT_EQ(s.StartField, std::string(99, 'x'));
    EXPECT_EQ(ReadExportFiles(ini), "a.txt , b.txt  ");
    // The size counts one more than the characters kept: 5 leaves "  de" of the default, and
    // trimming makes that "de". Trimming first would have given "defa".
    EXPECT_EQ(ReadIniValue(ini, "Nowhere", "Key", "  default  ", 5), "de");  // cut first, then trimmed
}

TEST(Settings, DateOptionIsTheLeadingNumber)
{
    // Text that does not start with a number counts as 0, and fractions are kept rather than cut
    // to whole numbers.
    const std::pair<const char*, double> cases[] = {
        {"1", 1}, {"yes", 0}, {"1abc", 1}, {"  2", 2}, {"1.5", 1.5}, {"-1", -1}, {"", 0}, {".5", 0.5}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(LeadingNumber(text), number) << text;

    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    // The date field is on for 1 but not for every number other than 0: "1.5" leaves it off. Only
    // the first pair spells out its type; the others take theirs from it.
    for (const auto& [stored, on] : {std::pair{"1", true}, {"yes", false}, {"1abc", true}, {"1.5", false}}) {
        WriteFile(ini, std::string("[SingleParse]\nDateOption=") + stored + "\n");
        EXPECT_EQ(LoadParseSettings(ini).dateField(), on) << stored;
    }
}

TEST(Settings, SaveThenLoadGivesTheSettingsBack)
{
    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    WriteFile(ini, "; hand-written\r\n[Settings]\r\nExportFiles=x.txt\r\n");
    ParseSettings s;
    s.LabelEnd = " : ";
    s.EndTag = "";
    s.Filler = "*";
    s.StartField = "  name=  ";
    // The test does not set s.DateOption; it passes true as the third argument and expects the
    // date field to be on after loading.
    ASSERT_TRUE(SaveParseSettings(ini, s, true).ok());

    const ParseSettings back = LoadParseSettings(ini);
    // The label end loses the spaces on both sides, whereas StartField below keeps its trailing
    // ones.
    EXPECT_EQ(back.LabelEnd, ":");
    EXPECT_EQ(back.EndTag, "");
    EXPECT_EQ(back.Filler, "*");
    EXPECT_EQ(back.StartField, "name=  ");  // its leading spaces are lost on the way back
    EXPECT_TRUE(back.dateField());
    EXPECT_EQ(ReadExportFiles(ini), "x.txt");
    // rfind with position 0 looks only at the start of the file, so a result of 0 means the
    // hand-written lines still come first, unchanged.
    EXPECT_EQ(test::ReadFile(ini).rfind("; hand-written\r\n[Settings]\r\nExportFiles=x.txt\r\n", 0), 0u);
}

TEST(Settings, UnreadableConfigurationGivesDefaults)
{
    TempDir dir;
    const std::string folder = dir.file("kestrune.ini");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(LoadParseSettings(folder).EndTag, "&");
    EXPECT_FALSE(WriteIniValue(folder, "Settings", "DefaultDir", "/x").ok());

    const std::string binary = dir.file("binary.ini");
    // The length of 28 is needed because the first byte is NUL, which would otherwise make an
    // empty string. The section header has no closing bracket and EndTag has no equals sign, so
    // the default stands.
    WriteFile(binary, std::string("\0\xff\xfe[[=\n=\n[SingleParse\nEndTag", 28));
    EXPECT_EQ(LoadParseSettings(binary).EndTag, "&");
}

TEST(AppPath, FolderRules)
{
    EXPECT_EQ(WithTrailingSlash("/opt/kestrune"), "/opt/kestrune/");
    EXPECT_EQ(WithTrailingSlash("/opt/kestrune//"), "/opt/kestrune/");
    EXPECT_EQ(WithTrailingSlash("/"), "/");
    EXPECT_EQ(IniFileFor("/"), "/kestrune.ini");
    EXPECT_EQ(HelpFileFor("/opt/k/"), "/opt/k/kestrune.hlp");

    TempDir dir;
    // The help file beside the program, or in share/kestrune for an installed copy.
    ::mkdir(dir.file("bin").c_str(), 0755);
    EXPECT_EQ(FindHelpFile(dir.file("bin/")), dir.file("bin/kestrune.hlp"));
    ::mkdir(dir.file("share").c_str(), 0755);
    ::mkdir(dir.file("share/kestrune").c_str(), 0755);
    WriteFile(dir.file("share/kestrune/kestrune.hlp"), "<html/>");
    EXPECT_EQ(FindHelpFile(dir.file("bin/")), dir.file("bin/../share/kestrune/kestrune.hlp"));
    WriteFile(dir.file("bin/kestrune.hlp"), "<html/>");
    EXPECT_EQ(FindHelpFile(dir.file("bin/")), dir.file("bin/kestrune.hlp"));

    {
        const ScopedEnv homeEnv("KESTRUNE_HOME", dir.path());
        EXPECT_EQ(ResolveAppPaths().appPath, dir.path());
        EXPECT_EQ(ResolveAppPaths().iniFile, dir.file("kestrune.ini"));
    }
    EXPECT_EQ(ResolveAppPaths().appPath, ProgramFolder());  // the test folder is writable
    EXPECT_EQ(ResolveAppPaths().iniFile, ProgramFolder() + "kestrune.ini");
}

// An installed copy (its program folder not writable) keeps its configuration in the per-user
// configuration folder and its exports in the per-user data folder; a configuration that an older
// copy kept in the data folder is taken over once, and never over one already in place.
TEST(AppPath, InstalledCopyKeepsFilesInUserFolders)
{
    struct Case {
        const char* what;
        std::string configHome, dataHome;  // "": the variable unset, so under $HOME
        std::string oldIni, newIni;        // the files before; "": none
        std::string expectIni, expectOld;  // the files after
        enum Old { Own, Link, Foreign } oldKind = Own;  // the old file: the user's, a link to one, another user's
    };
    TempDir dir;
    const std::string home = dir.file("home");
    const std::string xdgConfig = dir.file("cfg"), xdgData = dir.file("data");
    const std::vector<Case> cases = {
        {"XDG folders, nothing yet", xdgConfig, xdgData, "", "", "", ""},
        {"defaults under HOME", "", "", "", "", "", ""},
        {"relative XDG paths are ignored", "cfg", "data", "", "", "", ""},
        {"old configuration taken over", xdgConfig, xdgData, "[Settings]\r\nA=1\r\n", "", "[Settings]\r\nA=1\r\n", ""},
        {"new configuration kept", xdgConfig, xdgData, "[Settings]\r\nA=old\r\n", "[Settings]\r\nA=new\r\n",
         "[Settings]\r\nA=new\r\n", "[Settings]\r\nA=old\r\n"},
        {"a link is not taken over", xdgConfig, xdgData, "[Settings]\r\nA=1\r\n", "", "", "[Settings]\r\nA=1\r\n",
         Case::Link},
        {"another user's file is not taken over", xdgConfig, xdgData, "[Settings]\r\nA=1\r\n", "", "",
         "[Settings]\r\nA=1\r\n", Case::Foreign},
    };
    // A program folder that does not exist is not writable, even for root.
    const std::string installed = dir.file("usr/bin/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv homeEnv("HOME", home);
        const ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHome);
        const ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome);
        const ScopedEnv kestruneHome("KESTRUNE_HOME", "");
        const bool absolute = !c.configHome.empty() && c.configHome[0] == '/';
        const std::string data = (absolute ? c.dataHome : home + "/.local/share") + "/kestrune/";
        const std::string config = (absolute ? c.configHome : home + "/.config") + "/kestrune/";
        ASSERT_EQ(std::system(("rm -rf " + test::ShellQuote(home) + " " + test::ShellQuote(xdgConfig) + " " +
                               test::ShellQuote(xdgData)).c_str()), 0);
        if (!c.oldIni.empty()) {
            ASSERT_EQ(std::system(("mkdir -p " + test::ShellQuote(data)).c_str()), 0);
            if (c.oldKind == Case::Link) {
                WriteFile(dir.file("elsewhere.ini"), c.oldIni);
                ASSERT_EQ(::symlink(dir.file("elsewhere.ini").c_str(), (data + "kestrune.ini").c_str()), 0);
            } else {
                WriteFile(data + "kestrune.ini", c.oldIni);
            }
            // Only root can give a file away; as anyone else the case has nothing to show.
            if (c.oldKind == Case::Foreign && ::chown((data + "kestrune.ini").c_str(), ::geteuid() + 1000, -1) != 0)
                continue;
        }
        if (!c.newIni.empty()) {
            ASSERT_EQ(std::system(("mkdir -p " + test::ShellQuote(config)).c_str()), 0);
            WriteFile(config + "kestrune.ini", c.newIni);
        }
        for (int run = 0; run < 2; ++run) {  // the second run finds everything in place
            const AppPaths paths = AppPathsFor(installed);
            EXPECT_EQ(paths.appPath, data);
            EXPECT_EQ(paths.iniFile, config + "kestrune.ini");
            struct stat st {};
            EXPECT_EQ(::stat(data.c_str(), &st), 0);
            EXPECT_EQ(::stat(config.c_str(), &st), 0);
            EXPECT_EQ(test::ReadFile(paths.iniFile), c.expectIni);
            EXPECT_EQ(test::FileExists(paths.iniFile), !c.expectIni.empty());
            EXPECT_EQ(test::ReadFile(data + "kestrune.ini"), c.expectOld);
            EXPECT_EQ(test::FileExists(data + "kestrune.ini"), !c.expectOld.empty());
        }
    }
    // KESTRUNE_HOME and a writable program folder keep both files together, as ever.
    const ScopedEnv kestruneHome("KESTRUNE_HOME", dir.file("kh"));
    EXPECT_EQ(AppPathsFor(installed).appPath, dir.file("kh/"));
    EXPECT_EQ(AppPathsFor(installed).iniFile, dir.file("kh/kestrune.ini"));
}

// Only a build tree keeps its files beside its programs: an installed copy in a folder its user
// can write to (root and /usr/bin, a prefix of one's own) uses the per-user folders all the same;
// without HOME they lie in the user's home from the password database, never in a shared folder.
TEST(AppPath, OnlyABuildTreeKeepsFilesBesideItsPrograms)
{
    TempDir dir;
    const std::string build = dir.file("build/bin/"), prefix = dir.file("prefix/bin/");
    ASSERT_EQ(std::system(("mkdir -p " + test::ShellQuote(build) + " " + test::ShellQuote(prefix)).c_str()), 0);
    WriteFile(dir.file("build/CMakeCache.txt"), "CMAKE_PROJECT_NAME:STATIC=Kestrune\n");
    const ScopedEnv kestruneHome("KESTRUNE_HOME", "");
    const ScopedEnv configEnv("XDG_CONFIG_HOME", "");
    const ScopedEnv dataEnv("XDG_DATA_HOME", "");
    {
        const ScopedEnv homeEnv("HOME", dir.file("home"));
        EXPECT_TRUE(IsBuildTree(build));
        EXPECT_EQ(AppPathsFor(build).appPath, build);
        EXPECT_EQ(AppPathsFor(build).iniFile, build + "kestrune.ini");
        EXPECT_FALSE(IsBuildTree(prefix));  // writable, yet installed
        EXPECT_EQ(AppPathsFor(prefix).appPath, dir.file("home/.local/share/kestrune/"));
        EXPECT_EQ(AppPathsFor(prefix).iniFile, dir.file("home/.config/kestrune/kestrune.ini"));
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buf(65536);
    ASSERT_EQ(::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    const std::string own = WithTrailingSlash(found->pw_dir);
    for (const char* home : {"", "relative/home"}) {
        SCOPED_TRACE(home);
        const ScopedEnv homeEnv("HOME", home);
        EXPECT_EQ(HomeFolder(), found->pw_dir);
        EXPECT_EQ(UserDataFolder(), own + ".local/share/kestrune/");
        EXPECT_EQ(UserConfigFolder(), own + ".config/kestrune/");
    }
}
