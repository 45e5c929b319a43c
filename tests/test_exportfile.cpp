#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "extract/exportfile.h"
#include "test_support.h"

using namespace kestrune;

TEST(ExportFile, NamesStayInsideTheProgramFolder)
{
    EXPECT_EQ(ExportFilePath("/app/", "Export1.txt"), "/app/Export1.txt");
    EXPECT_EQ(ExportFilePath("/app/", "Export&3"), "/app/Export&3");
    EXPECT_EQ(ExportFilePath("/app/", "sub/a.txt"), "/app/sub/a.txt");
    EXPECT_EQ(ExportFilePath("/app/", "..a.txt"), "/app/..a.txt");
    for (const char* bad : {"", "/etc/passwd", "../a.txt", "sub/../../a.txt", "sub/..", ".."})
        EXPECT_EQ(ExportFilePath("/app/", bad), std::nullopt) << bad;
}

TEST(ExportFile, AppendsOneLinePerExport)
{
    test::TempDir dir;
    const std::string path = dir.file("Export1.txt");
    test::WriteFile(path, "\"old\"\r\n");
    EXPECT_EQ(ExportRecord(path, R"("a","b")"), 0);
    EXPECT_EQ(ExportRecord(path, ""), 0);  // before any parse: an empty line
    EXPECT_EQ(test::ReadFile(path), "\"old\"\r\n\"a\",\"b\"\r\n\r\n");

    EXPECT_EQ(ExportRecord(dir.file("missing/x.txt"), "r"), ENOENT);
    EXPECT_NE(ExportRecord(dir.path(), "r"), 0);  // a folder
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
