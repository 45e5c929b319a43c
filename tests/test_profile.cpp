// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::ReadFile;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

std::vector<std::string> SectionNames(std::string_view text)
{
    std::vector<std::string> names;
    for (const ProfileSection& section : ProfileSections(text))
        names.push_back(section.name);
    return names;
}

}  // namespace

TEST(Profile, LookupRules)
{
    const std::string text =
        "; comment=1\r\n"
        "[Other]\r\n"
        "Key=other\r\n"
        "[singleparse]\n"
        "  labelend   =   :  \n"
        ";EndTag=x\n"
        "EndTag=\n"
        "LABELEND=second\n"
        "[SingleParse]\r\n"
        "Filler=*\r\n";
    EXPECT_EQ(ProfileLookup(text, "SingleParse", "LabelEnd"), ":  ");  // first wins, trailing kept
    EXPECT_EQ(ProfileLookup(text, "SingleParse", "EndTag"), "");       // present and empty
    EXPECT_EQ(ProfileLookup(text, "SingleParse", "Filler"), "*");      // repeated section
    EXPECT_EQ(ProfileLookup(text, "SingleParse", "Key"), std::nullopt);
    EXPECT_EQ(ProfileLookup(text, "Missing", "Key"), std::nullopt);
    EXPECT_EQ(ProfileLookup(text, "other", "KEY"), "other");
    EXPECT_EQ(ProfileLookup(std::string("[S]\nk=ab\0cd\n", 12), "S", "k"), "ab");
    // Every section, as written, blanks around the name dropped; a comment is none.
    EXPECT_EQ(SectionNames(text + "[ Account Home Mail ]\n;[Form x]\n[]\n"),
              (std::vector<std::string>{"Other", "singleparse", "SingleParse", "Account Home Mail", ""}));
}

TEST(Profile, UpdateKeepsEveryOtherLine)
{
    const std::string text = "; my settings\n[Settings]\nDefaultDir=/old\nExportFiles = a.txt\n\n[Next]\r\nx=1";
    EXPECT_EQ(ProfileUpdate(text, "settings", "defaultdir", "/new"),
              "; my settings\n[Settings]\ndefaultdir=/new\nExportFiles = a.txt\n\n[Next]\r\nx=1");
    EXPECT_EQ(ProfileUpdate(text, "Settings", "FileTypes", "All (*.*)"),
              "; my settings\n[Settings]\nDefaultDir=/old\nExportFiles = a.txt\nFileTypes=All (*.*)\r\n\n"
              "[Next]\r\nx=1");
    EXPECT_EQ(ProfileUpdate(text, "Next", "y", "2"),
              "; my settings\n[Settings]\nDefaultDir=/old\nExportFiles = a.txt\n\n[Next]\r\nx=1\r\ny=2\r\n");
    EXPECT_EQ(ProfileUpdate("", "SingleParse", "EndTag", "&"), "[SingleParse]\r\nEndTag=&\r\n");
    // A value is one line: it can never add keys of its own.
    EXPECT_EQ(ProfileUpdate("", "S", "EndTag", "\r\nLabelEnd=x"), "[S]\r\nEndTag=\r\n");
}

TEST(Profile, WriteCreatesAndReplacesThroughRename)
{
    TempDir dir;
    const std::string ini = dir.file("k.ini");
    ASSERT_TRUE(WriteProfileString(ini, "Settings", "DefaultDir", "/home/me").ok());
    ASSERT_TRUE(WriteProfileString(ini, "Settings", "DefaultDir", "/tmp").ok());
    EXPECT_EQ(ReadFile(ini), "[Settings]\r\nDefaultDir=/tmp\r\n");
    EXPECT_EQ(GetProfileString(ini, "settings", "defaultdir"), "/tmp");
}

TEST(Profile, FailedWriteChangesNothing)
{
    TempDir dir;
    // A configuration file that is a folder.
    const std::string folder = dir.file("k.ini");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(WriteProfileString(folder, "S", "k", "v").ok());
    EXPECT_EQ(GetProfileString(folder, "S", "k"), std::nullopt);

    // A read-only file stays as it was, even though its folder is writable.
    const std::string ro = dir.file("ro.ini");
    WriteFile(ro, "[S]\nk=old\n");
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(WriteProfileString(ro, "S", "k", "new").ok());
        EXPECT_EQ(ReadFile(ro), "[S]\nk=old\n");
    }

    // A folder without write access: no file appears and no temporary file is left behind.
    const std::string locked = dir.file("locked/");
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(WriteProfileString(locked + "k.ini", "S", "k", "v").ok());
        EXPECT_FALSE(test::FileExists(locked + "k.ini"));
    }
}

TEST(Profile, ByteOrderMarkAndCrOnlyLineEnds)
{
    struct Case {
        const char* name;
        std::string text;
        std::string updated;  // after EndTag=; and Filler=*
    };
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"byte order mark", bom + "[SingleParse]\r\nEndTag=&\r\n", bom + "[SingleParse]\r\nEndTag=;\r\nFiller=*\r\n"},
        {"CR-only line ends", "[SingleParse]\rEndTag=&\r[Next]\r", "[SingleParse]\rEndTag=;\rFiller=*\r\n[Next]\r"},
        {"byte order mark alone", bom, bom + "[SingleParse]\r\nEndTag=;\r\nFiller=*\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text != bom) {
            EXPECT_EQ(ProfileLookup(c.text, "SingleParse", "EndTag"), "&");
            EXPECT_EQ(SectionNames(c.text).front(), "SingleParse");
        }
        EXPECT_EQ(ProfileUpdate(ProfileUpdate(c.text, "SingleParse", "EndTag", ";"), "SingleParse", "Filler", "*"), c.updated);
    }
}

TEST(Profile, FilesOverOneMegabyteOrNotRegularAreNotRead)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"1 MB of blank lines", [](const std::string& p) { WriteFile(p, "[S]\nk=v\n" + std::string((1 << 20) - 8, '\n')); }, std::nullopt},
        {"one byte more", [](const std::string& p) { WriteFile(p, "[S]\nk=v\n" + std::string((1 << 20) - 7, '\n')); },
         "it is larger than 1 MB"},
        {"named pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "it is not a regular file"},
        {"link to /dev/zero", [](const std::string& p) { EXPECT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, "it is not a regular file"},
        {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("p" + std::to_string(n++) + ".ini");
        c.make(path);
        const Status refusal = ProfileReadable(path);
        EXPECT_EQ(refusal.ok() ? std::nullopt : std::optional<std::string>(refusal.Text()), c.refusal);
        const bool readable = !c.refusal && std::string(c.name) != "folder";
        EXPECT_EQ(GetProfileString(path, "S", "k"), readable ? std::optional<std::string>("v") : std::nullopt);
        EXPECT_EQ(WriteProfileString(path, "S", "k", "w").ok(), readable);  // a refused file is left alone
    }
}
