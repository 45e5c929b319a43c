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
