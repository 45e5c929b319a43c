#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "extract/exportindex.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::ReadFile;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

TEST(ExportIndex, IndexFileBesideTheExportFile)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/Orders.txt", "/home/u/Orders.idx"},
        {"/home/u/my.dir/Orders", "/home/u/my.dir/Orders.idx"},
        {"/home/u/a.b.txt", "/home/u/a.b.idx"},
        {"Orders", "Orders.idx"},
    };
    for (const auto& [exportPath, index] : cases)
        EXPECT_EQ(ExportIndexPath(exportPath), index) << exportPath;
}

TEST(ExportIndex, IdentityIsTheMessageIdElseAHashOfTheResponse)
{
    EXPECT_EQ(MessageIdOf("From: a@b\r\nmessage-id:  <abc@host>\r\nSubject: x\r\n"), "abc@host");
    EXPECT_EQ(MessageIdOf("From: a@b\r\nSubject: Message-ID: no\r\n"), "");
    EXPECT_EQ(ResponseIdentity("<abc@host>", "name=x"), "id:abc@host");
    EXPECT_EQ(ResponseIdentity("", "name=x"), ResponseIdentity("", "name=x"));
    EXPECT_NE(ResponseIdentity("", "name=x"), ResponseIdentity("", "name=y"));
    EXPECT_EQ(ResponseIdentity("", "").rfind("sha256:", 0), 0u);
    EXPECT_EQ(ResponseIdentity("a\r\nb", "").find('\n'), std::string::npos);
}

TEST(ExportIndex, ASecondExportOfAResponseIsADuplicate)
{
    TempDir dir;
    const std::string path = dir.file("Orders.txt");
    WriteFile(path, "\"old\"\r\n\"two\r\nlines\"\r\n");
    ExportTarget target(path);
    const ExportResult first = target.Export("\"a\"", "id:1");
    EXPECT_EQ(first.status, ExportStatus::Exported);
    EXPECT_EQ(first.line, 4u);  // after three lines
    EXPECT_EQ(target.Export("\"a again\"", "id:1").status, ExportStatus::Duplicate);
    EXPECT_EQ(target.Export("\"b\"", "id:2").line, 5u);
    EXPECT_EQ(target.Export("\"a forced\"", "id:1", true).status, ExportStatus::Exported);
    EXPECT_EQ(target.Export("\"no identity\"", "").status, ExportStatus::Exported);
    EXPECT_EQ(target.Export("\"no identity\"", "").status, ExportStatus::Exported);

    // Another program (here a second target) sees what the first exported.
    ExportTarget other(path);
    EXPECT_TRUE(other.Contains("id:2"));
    EXPECT_EQ(other.Export("\"b\"", "id:2").status, ExportStatus::Duplicate);
    EXPECT_EQ(ReadFile(path), "\"old\"\r\n\"two\r\nlines\"\r\n\"a\"\r\n\"b\"\r\n\"a forced\"\r\n\"no identity\"\r\n"
                              "\"no identity\"\r\n");
    EXPECT_EQ(ReadFile(dir.file("Orders.idx")), "id:1\nid:2\nid:1\n");

    EXPECT_TRUE(DeleteExportFileAndIndex(path).ok());
    EXPECT_FALSE(kestrune::test::FileExists(path));
    EXPECT_FALSE(kestrune::test::FileExists(dir.file("Orders.idx")));
    ExportTarget fresh(path);
    EXPECT_EQ(fresh.Export("\"a\"", "id:1").line, 1u);
}

TEST(ExportIndex, AnEmptyRecordIsAnEmptyLineAndAFailedOpenSaysWhy)
{
    TempDir dir;
    const std::string path = dir.file("Export1.txt");
    WriteFile(path, "\"old\"\r\n");
    ExportTarget target(path);
    EXPECT_EQ(target.Export("", "").status, ExportStatus::Exported);  // before any parse: an empty line
    EXPECT_EQ(ReadFile(path), "\"old\"\r\n\r\n");

    ExportTarget missingFolder(dir.file("missing/x.txt"));
    const ExportResult missing = missingFolder.Export("\"r\"", "id:1");
    EXPECT_EQ(missing.status, ExportStatus::Failed);
    EXPECT_EQ(missing.failure.code(), ENOENT);
    ExportTarget folder(dir.path());
    const ExportResult isFolder = folder.Export("\"r\"", "id:1");
    EXPECT_EQ(isFolder.status, ExportStatus::Failed);
    EXPECT_FALSE(isFolder.failure.ok());
}

TEST(ExportIndex, AnIndexLineCutShortByACrashDoesNotCount)
{
    TempDir dir;
    const std::string path = dir.file("Orders.txt");
    WriteFile(dir.file("Orders.idx"), "id:1\nid:2");  // the program died while writing id:2
    ExportTarget target(path);
    EXPECT_TRUE(target.Contains("id:1"));
    EXPECT_FALSE(target.Contains("id:2"));
}

TEST(ExportIndex, TwoProgramsExportingAtOnceLoseNothingAndDuplicateNothing)
{
    TempDir dir;
    const std::string path = dir.file("Orders.txt");
    constexpr int kResponses = 300;
    std::vector<pid_t> children;
    for (int program = 0; program < 2; ++program) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ExportTarget target(path);
            for (int i = 0; i < kResponses; ++i) {
                const std::string record = "\"" + std::to_string(i) + "\",\"" + std::string(2000, 'x') + "\"";
                if (target.Export(record, "id:" + std::to_string(i)).status == ExportStatus::Failed)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> records = Lines(ReadFile(path));
    const std::vector<std::string> ids = Lines(ReadFile(dir.file("Orders.idx")));
    ASSERT_EQ(records.size(), std::size_t(kResponses));
    ASSERT_EQ(ids.size(), std::size_t(kResponses));
    std::vector<bool> seen(kResponses, false);
    for (const std::string& record : records) {
        ASSERT_EQ(record.size(), record.find("\",\"") + 3 + 2000 + 2) << "a torn or glued line";
        const int i = std::stoi(record.substr(1));
        EXPECT_FALSE(seen[static_cast<std::size_t>(i)]) << "record " << i << " twice";
        seen[static_cast<std::size_t>(i)] = true;
    }
}
