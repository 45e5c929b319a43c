// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "extract/exportfile.h"
#include "test_support.h"

using namespace kestrune;

TEST(ExportFile, NamesStayInsideTheProgramFolder)
{
    const std::string ini = "/app/kestrune.ini";
    EXPECT_EQ(ExportFilePath("/app/", "Export1.txt", ini), "/app/Export1.txt");
    EXPECT_EQ(ExportFilePath("/app/", "Export&3", ini), "/app/Export&3");
    EXPECT_EQ(ExportFilePath("/app/", "sub/a.txt", ini), "/app/sub/a.txt");
    EXPECT_EQ(ExportFilePath("/app/", "..a.txt", ini), "/app/..a.txt");
    EXPECT_EQ(ExportFilePath("/app/", "caf\xe9.txt", ini), "/app/caf\xe9.txt");  // Latin-1 bytes stay bytes
    for (const char* bad : {"", "/etc/passwd", "../a.txt", "sub/../../a.txt", "sub/..", ".."})
        EXPECT_EQ(ExportFilePath("/app/", bad, ini), std::nullopt) << bad;
}

TEST(ExportFile, RefusesTheConfigurationFileAndControlCharacters)
{
    test::TempDir dir;
    test::WriteFile(dir.file("kestrune.ini"), "[Settings]\r\n");
    ASSERT_EQ(::symlink("kestrune.ini", dir.file("link.ini").c_str()), 0);
    const std::string ini = dir.file("kestrune.ini");
    struct Case {
        const char* name;
        std::string exportName;
    };
    const Case cases[] = {
        {"the configuration file", "kestrune.ini"},
        {"the same with a dot step", "./kestrune.ini"},
        {"the same with a double slash", ".//kestrune.ini"},
        {"a link to it", "link.ini"},
        {"a line feed", "a\nb.txt"},
        {"a carriage return", "a.txt\r"},
        {"a tab", "a\tb.txt"},
        {"an escape", "\x1b[1m.txt"},
        {"a delete", "a\x7f.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFilePath(dir.path(), c.exportName, ini), std::nullopt) << c.name;
    EXPECT_EQ(ExportFilePath(dir.path(), "Kestrune.ini", ini), dir.file("Kestrune.ini"));  // names are case-sensitive
}

TEST(ExportFile, LastRecordIsComparesTheLastLineOnly)
{
    test::TempDir dir;
    const std::string path = dir.file("Orders.txt");
    const std::string record = R"("a","b")";
    struct Case {
        const char* name;
        std::string content;
        bool last;
    };
    const Case cases[] = {
        {"only line", record + "\r\n", true},
        {"after other lines", "\"x\"\r\n" + record + "\r\n", true},
        {"LF line ends", "\"x\"\n" + record + "\n", true},
        {"earlier line", record + "\r\n\"x\"\r\n", false},
        {"longer line ending in it", "\"z\"," + record + "\r\n", false},
        {"no line end yet", record, false},
        {"empty file", "", false},
        {"blank last line", record + "\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        test::WriteFile(path, c.content);
        EXPECT_EQ(LastRecordIs(path, record), c.last) << c.name;
    }
    EXPECT_FALSE(LastRecordIs(dir.file("missing.txt"), record));
}

TEST(ExportFile, CountLines)
{
    test::TempDir dir;
    const std::string path = dir.file("lines.txt");
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0}, {"a\r\n", 1}, {"a\r\nb\r\n", 2}, {"a\r\nb", 2}, {"\r\n\r\n", 2},
        {std::string(3u << 20, 'x') + "\n" + std::string(10, '\n'), 11},  // past one read block
    };
    for (const auto& [content, lines] : cases) {
        test::WriteFile(path, content);
        EXPECT_EQ(CountLines(path), lines) << content.substr(0, 10);
    }
    EXPECT_EQ(CountLines(dir.file("missing.txt")), std::nullopt);
}

TEST(ExportFile, ReverseFieldSequence)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"("a","b","c")", R"("c","b","a")"},
        {R"("one")", R"("one")"},
        {R"("x, y","z")", R"("z","x, y")"},  // commas inside values survive
        {R"("16/12/2026","a ; b","")", R"("","a ; b","16/12/2026")"},
        {"", ""},
    };
    for (const auto& [record, reversed] : cases) {
        EXPECT_EQ(ReverseFieldSequence(record), reversed) << record;
        EXPECT_EQ(ReverseFieldSequence(ReverseFieldSequence(record)), record) << record;
    }
    // A decoded quote-comma inside a value is cut like a field boundary.
    EXPECT_EQ(ReverseFieldSequence("\"say \",\"\",\"b\""), "\"b\",\"\",\"say \"");
}

TEST(ExportFile, SavedNamesGetTxtUnlessTheyHaveAnEnding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/notes", "/docs/notes.txt"},
        {"/docs/notes.csv", "/docs/notes.csv"},
        {"/docs/notes.text", "/docs/notes.text.txt"},
        {"/docs/report.txt", "/docs/report.txt"},
        {"abc", "abc.txt"},
    };
    for (const auto& [name, saved] : cases)
        EXPECT_EQ(WithTxtExtension(name), saved);
}
