// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "extract/exportindex.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::ReadFile;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

// Splits at line feeds and keeps a carriage return as part of the line. A final line feed adds no
// empty entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // For an unfinished last line find gives npos, and npos + 1 would wrap to 0 and start the
        // loop over, so the end of the text is set directly.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

// Each export file has an index of its own: Orders.txt and Orders.csv do not share one, and no
// export file can be an index.
TEST(ExportIndex, IndexFileBesideTheExportFile)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/Orders.txt", "/home/u/Orders.txt.idx"},
        {"/home/u/Orders.csv", "/home/u/Orders.csv.idx"},
        {"/home/u/my.dir/Orders", "/home/u/my.dir/Orders.idx"},
        {"Orders", "Orders.idx"},
    };
    for (const auto& [exportPath, index] : cases)
        EXPECT_EQ(ExportIndexPath(exportPath), index) << exportPath;
    EXPECT_TRUE(IsExportIndexName("Orders.idx"));
    EXPECT_TRUE(IsExportIndexName("Orders.txt.IDX"));
    EXPECT_FALSE(IsExportIndexName("Orders.idx.txt"));

    TempDir dir;
    // A target can be built on an index's name; it is Export that refuses, and it leaves no file
    // behind.
    ExportTarget index(dir.file("Orders.idx"));
    const ExportResult refused = index.Export("\"a\"", "id:1");
    EXPECT_EQ(refused.status, ExportStatus::Failed);
    EXPECT_EQ(refused.failure.Text(), "a name ending in .idx is an index's, not an export file's");
    EXPECT_FALSE(kestrune::test::FileExists(dir.file("Orders.idx")));
}

TEST(ExportIndex, IdentityIsTheMessageIdElseAHashOfTheResponse)
{
    // The header name matches in any letter case, and the spaces and angle brackets around the
    // value are dropped. The same words inside another header's text don't count.
    EXPECT_EQ(MessageIdOf("From: a@b\r\nmessage-id:  <abc@host>\r\nSubject: x\r\n"), "abc@host");
    EXPECT_EQ(MessageIdOf("From: a@b\r\nSubject: Message-ID: no\r\n"), "");
    EXPECT_EQ(ResponseIdentity("<abc@host>", "name=x"), "id:abc@host");
    EXPECT_EQ(ResponseIdentity("", "name=x"), ResponseIdentity("", "name=x"));
    EXPECT_NE(ResponseIdentity("", "name=x"), ResponseIdentity("", "name=y"));
    EXPECT_EQ(ResponseIdentity("", "").rfind("sha256:", 0), 0u);
    // The index holds one entry to a line, so a line break in an identity would split its entry.
    EXPECT_EQ(ResponseIdentity("a\r\nb", "").find('\n'), std::string::npos);
}

// Indexes written by earlier versions hold these hashes: the identity of a response must not
// change with the library that computes it (lower-case hexadecimal SHA-256 of the section).
TEST(ExportIndex, HashIdentityIsTheSectionsSha256InLowerCaseHex)
{
    const struct {
        const char* section;
        const char* identity;
    } cases[] = {
        {"", "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"item=Garden+Chair&city=Springfield\r\n", nullptr},
    };
    for (const auto& c : cases)
        if (c.identity)
            EXPECT_EQ(ResponseIdentity("", c.section), c.identity) << c.section;
    EXPECT_EQ(ResponseIdentity("", cases[2].section).size(), 7u + 64u);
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
    // Without an identity there is nothing to compare, so the same record goes in twice and
    // neither gets an index entry.
    EXPECT_EQ(target.Export("\"no identity\"", "").status, ExportStatus::Exported);
    EXPECT_EQ(target.Export("\"no identity\"", "").status, ExportStatus::Exported);

    // Another program (here a second target) sees what the first exported.
    ExportTarget other(path);
    EXPECT_TRUE(other.Contains("id:2"));
    EXPECT_EQ(other.Export("\"b\"", "id:2").status, ExportStatus::Duplicate);
    EXPECT_EQ(ReadFile(path), "\"old\"\r\n\"two\r\nlines\"\r\n\"a\"\r\n\"b\"\r\n\"a forced\"\r\n\"no identity\"\r\n"
                              "\"no identity\"\r\n");
    // Each entry: where its record begins in the export file, and the response's identity.
    EXPECT_EQ(ReadFile(dir.file("Orders.txt.idx")), "21 id:1\n26 id:2\n31 id:1\n");

    EXPECT_TRUE(DeleteExportFileAndIndex(path).ok());
    EXPECT_FALSE(kestrune::test::FileExists(path));
    EXPECT_FALSE(kestrune::test::FileExists(dir.file("Orders.txt.idx")));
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

// What a crash, a failed write or a file deleted outside the program leaves behind: an entry
// counts only once its record is in the export file, so each response ends up there once.
TEST(ExportIndex, AnEntryCountsOnlyOnceItsRecordIsInTheFile)
{
    struct Case {
        const char* what;
        std::string file, index;
        std::vector<bool> known;  // id:1, id:2, id:3
        std::string notice;
    };
    const std::string a = "\"a\"\r\n", bb = "\"bb\"\r\n";
    const Case cases[] = {
        {"killed between the entry and its record", a, "0 id:1\n5 id:2\n", {true, false, false},
         "Orders.txt.idx names 1 response that is not in Orders.txt (deleted or cut short, or a run that stopped): "
         "exported again"},
        {"killed while writing the entry", a, "0 id:1\n5 id:", {true, false, false}, ""},
        {"a record that failed, then one that did not", a + bb, "0 id:1\n5 id:2\n5 id:3\n", {true, false, true}, ""},
        {"the export file deleted", "", "0 id:1\n5 id:2\n11 id:3\n", {false, false, false},
         "Orders.txt.idx names 3 responses that are not in Orders.txt (deleted or cut short, or a run that stopped): "
         "exported again"},
        {"the export file cut short", a, "0 id:1\n5 id:2\n11 id:3\n", {true, false, false},
         "Orders.txt.idx names 2 responses that are not in Orders.txt (deleted or cut short, or a run that stopped): "
         "exported again"},
        // The next group takes the torn record off the file's end before it appends.
        {"killed while writing a group", a + "\"b", "0 id:1\n5 id:2\n", {true, false, false},
         "Orders.txt.idx names 1 response that is not in Orders.txt (deleted or cut short, or a run that stopped): "
         "exported again"},
        {"killed while writing a group, inside its second record", a + bb + "\"cc", "0 id:1\n5 id:2\n11 id:3\n",
         {true, true, false},
         "Orders.txt.idx names 1 response that is not in Orders.txt (deleted or cut short, or a run that stopped): "
         "exported again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("Orders.txt");
        if (!c.file.empty())
            WriteFile(path, c.file);
        WriteFile(dir.file("Orders.txt.idx"), c.index);
        ExportTarget target(path);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(target.Contains("id:" + std::to_string(i + 1)), c.known[static_cast<std::size_t>(i)]) << i + 1;

        // Exported again, in another order and at other lengths than before: whatever the old
        // entries' offsets, none of them counts for a new record.
        std::string notice;
        for (const char* id : {"id:3", "id:2", "id:1"}) {
            const ExportResult result = target.Export(std::string("\"") + id + " again, longer\"", id);
            notice += result.notice;
        }
        EXPECT_EQ(notice, c.notice);
        ExportTarget later(path);
        const std::vector<std::string> records = Lines(ReadFile(path));
        EXPECT_EQ(records.size(), 3u);
        for (const std::string& record : records)
            EXPECT_EQ(record.back(), '\r') << "a torn line: " << record;
        for (const char* id : {"id:1", "id:2", "id:3"})
            EXPECT_EQ(later.Export("\"x\"", id).status, ExportStatus::Duplicate) << id;
    }
}

// A group: its entries in one write, then its records in one write; a response named twice in it
// is a duplicate the second time, and each record's line is where it begins.
TEST(ExportIndex, AGroupIsWrittenWholeAndSaysWhatBecameOfEach)
{
    TempDir dir;
    const std::string path = dir.file("Orders.txt");
    ExportTarget target(path);
    EXPECT_EQ(target.Export("\"a\"", "id:1").status, ExportStatus::Exported);
    target.Add("\"b\"", "id:2");
    target.Add("\"a again\"", "id:1");
    target.Add("\"c\r\nover two lines\"", "id:3");
    target.Add("\"b again\"", "id:2");
    target.Add("\"b forced\"", "id:2", true);
    target.Add("\"d\"", "id:4");
    EXPECT_EQ(target.Queued(), 6u);
    const std::vector<ExportResult> results = target.Flush();
    ASSERT_EQ(results.size(), 6u);
    const ExportStatus expected[] = {ExportStatus::Exported, ExportStatus::Duplicate, ExportStatus::Exported,
                                     ExportStatus::Duplicate, ExportStatus::Exported, ExportStatus::Exported};
    const std::size_t lines[] = {2, 0, 3, 0, 5, 6};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].status, expected[i]) << i;
        if (expected[i] == ExportStatus::Exported)
            EXPECT_EQ(results[i].line, lines[i]) << i;
    }
    EXPECT_EQ(target.Queued(), 0u);
    EXPECT_TRUE(target.Flush().empty());
    EXPECT_EQ(ReadFile(path), "\"a\"\r\n\"b\"\r\n\"c\r\nover two lines\"\r\n\"b forced\"\r\n\"d\"\r\n");
    EXPECT_EQ(ReadFile(dir.file("Orders.txt.idx")), "0 id:1\n5 id:2\n10 id:3\n31 id:2\n43 id:4\n");
    ExportTarget other(path);
    for (const char* id : {"id:1", "id:2", "id:3", "id:4"})
        EXPECT_TRUE(other.Contains(id)) << id;
}

// An index written before each export file had its own (Orders.idx for Orders.txt) is taken over
// by the first export file of that name that has records.
TEST(ExportIndex, TheOlderIndexIsTakenOverOnce)
{
    TempDir dir;
    WriteFile(dir.file("Orders.txt"), "\"a\"\r\n");
    WriteFile(dir.file("Orders.idx"), "id:1\n");
    ExportTarget target(dir.file("Orders.txt"));
    EXPECT_TRUE(target.Contains("id:1"));
    EXPECT_EQ(target.Export("\"a\"", "id:1").status, ExportStatus::Duplicate);
    EXPECT_EQ(target.Export("\"b\"", "id:2").status, ExportStatus::Exported);
    EXPECT_FALSE(kestrune::test::FileExists(dir.file("Orders.idx")));
    // The old entry has no offset, is carried over as it stands and still counts. The new one gets
    // 5, the length of "a" with its line end.
    EXPECT_EQ(ReadFile(dir.file("Orders.txt.idx")), "id:1\n5 id:2\n");

    ExportTarget csv(dir.file("Orders.csv"));
    EXPECT_EQ(csv.Export("\"a\"", "id:1").status, ExportStatus::Exported);
}

// The entry is written before its record: when the index cannot take it (a full disk, a size
// limit), nothing is exported and the failure names the index.
TEST(ExportIndex, AnIndexThatCannotBeWrittenExportsNothing)
{
    TempDir dir;
    const std::string path = dir.file("Orders.txt");
    WriteFile(path, "\"a\"\r\n");
    // The index is filled to at least 1 MiB so that a limit of its size stops the index alone. The
    // export file of 5 bytes still has room, so a record written by mistake would show up in it.
    std::string filler;
    for (int i = 0; filler.size() < (std::size_t(1) << 20); ++i)
        filler += "0 id:old-" + std::to_string(i) + "\n";
    WriteFile(dir.file("Orders.txt.idx"), filler);
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // can't be raised again without privileges.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Files may not grow past the index's size: the entry is refused, the record never tried.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal
        // would end the process.
        const rlimit limit{static_cast<rlim_t>(filler.size()), static_cast<rlim_t>(filler.size())};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ExportTarget target(path);
        const ExportResult result = target.Export("\"b\"", "id:2");
        // A failed expectation in the child would not reach the parent's test, so the verdict
        // travels as the exit status.
        const bool said = result.status == ExportStatus::Failed &&
                          result.failure.Text() == "Orders.txt.idx: " + std::string(std::strerror(EFBIG));
        ::_exit(said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(path), "\"a\"\r\n");
    // The refused attempt must leave nothing that counts for id:2, or the next export would be
    // taken for a duplicate.
    ExportTarget target(path);
    EXPECT_EQ(target.Export("\"b\"", "id:2").status, ExportStatus::Exported);
    EXPECT_EQ(target.Export("\"b\"", "id:2").status, ExportStatus::Duplicate);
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
                // Duplicate is a normal result here: both children offer the same 300 identities,
                // and either may be first with one.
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
    const std::vector<std::string> ids = Lines(ReadFile(dir.file("Orders.txt.idx")));
    ASSERT_EQ(records.size(), std::size_t(kResponses));
    ASSERT_EQ(ids.size(), std::size_t(kResponses));
    std::vector<bool> seen(kResponses, false);
    for (const std::string& record : records) {
        // For record 7 the separator is found at 2; adding its 3 characters, 2000 letters, the
        // closing quote and the carriage return that Lines keeps gives 2007.
        ASSERT_EQ(record.size(), record.find("\",\"") + 3 + 2000 + 2) << "a torn or glued line";
        const int i = std::stoi(record.substr(1));
        // With 300 records and no number repeated, no response can be missing either.
        EXPECT_FALSE(seen[static_cast<std::size_t>(i)]) << "record " << i << " twice";
        seen[static_cast<std::size_t>(i)] = true;
    }
}
