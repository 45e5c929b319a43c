// SPDX-License-Identifier: GPL-3.0-or-later
// The extract-file reader: header file name and headings, record gathering, field splitting,
// the compact table, and reading in blocks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "extract/extractreader.h"
#include "test_support.h"

using kestrune::ColumnHeading;
using kestrune::ExtractReadHooks;
using kestrune::ExtractReadResult;
using kestrune::ExtractStatus;
using kestrune::ExtractTable;
using kestrune::HeaderFilePath;
using kestrune::OldHeaderFilePath;
using kestrune::WriteHeaderFile;
using kestrune::Headings;
using kestrune::ReadExtractBytes;
using kestrune::ReadExtractDescriptor;
using kestrune::ReadExtractFile;
using kestrune::ReadHeadings;
using kestrune::ShownCellBytes;
using kestrune::test::ReadFile;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows RowsOf(const ExtractTable& table)
{
    Rows rows;
    std::vector<std::string_view> cells;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        table.cells(r, cells);
        rows.emplace_back(cells.begin(), cells.end());
    }
    return rows;
}

TEST(HeaderFilePath, TheWholeNameElseTheOldNameByTheFirstDot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/data/export1.txt", "/data/export1.hdr"},
        {"/data/my.dir/export1.txt", "/data/my.dir/export1.hdr"},  // a folder's dot does not count
        {"/home/u/.local/share/kestrune/export1.txt", "/home/u/.local/share/kestrune/export1.hdr"},
        {"/data/export.old.txt", "/data/export.hdr"},
        {"/data/export1", "/data/export1.hdr"},
        {"/data/my.dir/export1", "/data/my.dir/export1.hdr"},
        {"/data/EXPORT1.TXT", "/data/EXPORT1.hdr"},
        {"export1.txt", "export1.hdr"},
        {"/data/export.", "/data/export.hdr"},
    };
    for (const auto& [path, header] : cases) {
        EXPECT_EQ(OldHeaderFilePath(path), header) << path;
        EXPECT_EQ(HeaderFilePath(path), std::string(path) + ".hdr") << path;  // none there: the new name
    }
}

// Export files of one stem have a header file each; one written before that is read while it is
// the only one, and taken over by the first header file written when no other file may own it.
TEST(HeaderFilePath, FilesOfOneStemHaveAHeaderFileEach)
{
    TempDir dir;
    const std::string txt = dir.file("Shop.txt"), csv = dir.file("Shop.csv"), old = dir.file("Shop.hdr");
    WriteFile(txt, "\"a\"\r\n");
    WriteFile(old, "Old\r\n");
    EXPECT_EQ(HeaderFilePath(txt), old);  // an existing header file goes on working
    WriteFile(csv, "\"b\"\r\n");
    ASSERT_TRUE(WriteHeaderFile(txt, "Name\r\n").ok());
    EXPECT_EQ(HeaderFilePath(txt), txt + ".hdr");
    EXPECT_EQ(ReadFile(txt + ".hdr"), "Name\r\n");
    EXPECT_EQ(ReadFile(old), "Old\r\n");  // Shop.csv may be its owner: it stays
    ASSERT_TRUE(WriteHeaderFile(csv, "Item\r\n").ok());
    EXPECT_EQ(ReadFile(HeaderFilePath(csv)), "Item\r\n");
    EXPECT_EQ(ReadFile(HeaderFilePath(txt)), "Name\r\n");  // never the other's headings

    // Alone with its old header file (an index and header files do not count), it takes it over.
    TempDir alone;
    const std::string orders = alone.file("Orders.txt");
    WriteFile(orders, "\"a\"\r\n");
    WriteFile(alone.file("Orders.txt.idx"), "");
    WriteFile(alone.file("Orders.hdr"), "Old\r\n");
    ASSERT_TRUE(WriteHeaderFile(orders, "Name\r\n").ok());
    EXPECT_FALSE(kestrune::test::FileExists(alone.file("Orders.hdr")));
    EXPECT_EQ(ReadFile(HeaderFilePath(orders)), "Name\r\n");
}

TEST(Headings, LinesHeadColumnsAndDefaultsFillTheRest)
{
    TempDir dir;
    Headings h;

    // Three lines for five fields, the middle one empty; CR LF and LF mixed; commas and spaces kept.
    WriteFile(dir.file("three.hdr"), "Name\r\n\n Town, Zip \r\n");
    ReadHeadings(dir.file("three.hdr"), h);
    const std::vector<std::string> shown = {ColumnHeading(h, 0), ColumnHeading(h, 1), ColumnHeading(h, 2),
                                            ColumnHeading(h, 3), ColumnHeading(h, 4)};
    EXPECT_EQ(shown, (std::vector<std::string>{"Name", "Field 2", " Town, Zip ", "Field 4", "Field 5"}));

    // 150 lines: only the first 100 are read, so column 101 onwards get the default.
    std::string big;
    for (int i = 1; i <= 150; ++i)
        big += "Head " + std::to_string(i) + "\r\n";
    WriteFile(dir.file("big.hdr"), big);
    Headings h150;
    ReadHeadings(dir.file("big.hdr"), h150);
    EXPECT_EQ(ColumnHeading(h150, 0), "Head 1");
    EXPECT_EQ(ColumnHeading(h150, 99), "Head 100");
    EXPECT_EQ(ColumnHeading(h150, 100), "Field 101");
    EXPECT_EQ(ColumnHeading(h150, 149), "Field 150");

    // A last line without a line end still counts; a missing file is no error and changes nothing.
    Headings h2;
    WriteFile(dir.file("short.hdr"), "A\nB");
    ReadHeadings(dir.file("short.hdr"), h2);
    ReadHeadings(dir.file("missing.hdr"), h2);
    ReadHeadings(dir.path(), h2);  // a folder cannot be read either
    EXPECT_EQ(ColumnHeading(h2, 1), "B");
    EXPECT_EQ(ColumnHeading(h2, 2), "Field 3");
}

struct ReadCase {
    const char* name;
    std::string bytes;
    Rows rows;
    std::size_t columns;
};

TEST(ExtractReader, RecordsAndFields)
{
    const std::string f250(250, 'x');
    const ReadCase cases[] = {
        {"export format", "\"a\",\"b\",\"c\"\r\n\"d\",\"e\",\"f\"\r\n", {{"a", "b", "c"}, {"d", "e", "f"}}, 3},
        {"LF line ends", "\"a\",\"b\"\n\"c\",\"d\"\n", {{"a", "b"}, {"c", "d"}}, 2},
        {"last line without line end", "\"a\"\r\n\"b\"", {{"a"}, {"b"}}, 1},
        {"value over two lines", "\"1\",\"12 Main St\r\nSpringfield\",\"x\"\r\n\"2\",\"y\",\"z\"\r\n",
         {{"1", "12 Main St\r\nSpringfield", "x"}, {"2", "y", "z"}}, 3},
        {"LF inside a value joins as CR LF", "\"a\",\"line1\nline2\"\n", {{"a", "line1\r\nline2"}}, 2},
        {"mixed quoted and unquoted", "1,\"Smith, J\",x\"y,\"\",,\"end\"\r\n", {{"1", "Smith, J", "x\"y", "", "", "end"}}, 6},
        {"quote not followed by a comma is data", "\"say \"hi\" now\",\"b\"\r\n", {{"say \"hi\" now", "b"}}, 2},
        {"unquoted last value runs on", "\"a\",b\r\n\"c\",\"d\"\r\n", {{"a", "b\r\n\"c\"", "d"}}, 3},
        {"blank line inside a running record", "\"a\",b\r\n\r\n\"c\"\r\n", {{"a", "b\r\n\r\n\"c\""}}, 2},
        {"a record of one empty value ends at its line", "\"x\",\"y\"\r\n\"\"\r\n\"z\",\"w\"\r\n",
         {{"x", "y"}, {""}, {"z", "w"}}, 2},
        {"blank lines before, between and after", "\r\n\r\n\"a\"\r\n\r\n\"b\"\r\n\r\n\r\n", {{"a"}, {"b"}}, 1},
        {"field cut to 100 bytes", "\"" + f250 + "\",\"b\"\r\n", {{std::string(100, 'x'), "b"}}, 2},
        {"second record with more fields", "\"a\",\"b\"\r\n\"c\",\"d\",\"e\"\r\n", {{"a", "b"}, {"c", "d"}}, 2},
        {"second record with fewer fields", "\"a\",\"b\"\r\n\"c\"\r\n", {{"a", "b"}, {"c"}}, 2},
        {"unclosed quote at the end loses its last byte", "\"a\"\r\n\"abc", {{"a"}, {"ab"}}, 1},
        {"unquoted record at the end", "\"a\",\"b\"\r\n\"c\",d", {{"a", "b"}, {"c", "d"}}, 2},
        {"lone CR is data", "\"a\rb\",\"c\"\r\n", {{"a\rb", "c"}}, 2},
        {"trailing comma adds no field", "a,b,", {{"a", "b"}}, 2},
        {"empty file", "", {}, 0},
        {"blank lines only", "\r\n\n\r\n", {}, 0},
        {"two bytes at the end add no row", "\"a\"\r\nxy", {{"a"}}, 1},
        {"an empty quoted value at the end is a row", "\"a\"\r\n\"\"\r\n", {{"a"}, {""}}, 1},
    };
    for (const ReadCase& c : cases) {
        ExtractTable table;
        const ExtractReadResult result = ReadExtractBytes(c.bytes, table);
        EXPECT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(RowsOf(table), c.rows) << c.name;
        EXPECT_EQ(table.columnCount(), c.columns) << c.name;
    }
}

TEST(ExtractReader, CellsPastAShortRowAreEmpty)
{
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes("\"a\",\"b\",\"c\"\r\n\"d\"\r\n\"e\",\"\",\"g\"\r\n", table).ok());
    EXPECT_EQ(table.cell(1, 0), "d");
    EXPECT_EQ(table.cell(1, 2), "");
    EXPECT_EQ(table.cell(2, 1), "");
    EXPECT_EQ(table.cell(2, 2), "g");
    EXPECT_EQ(table.cellCount(1), 1u);
}

TEST(ExtractReader, EveryFieldWidensTheTableToItsWidestRow)
{
    const std::string bytes = "\"a\",\"b\"\r\n\"c\",\"d\",\"e\",\"f\"\r\n\"g\"\r\n\"h\",\"i\",\"j\"\r\n";
    ExtractTable first;
    ASSERT_TRUE(ReadExtractBytes(bytes, first).ok());
    EXPECT_EQ(first.columnCount(), 2u);
    EXPECT_EQ(RowsOf(first)[1], (std::vector<std::string>{"c", "d"}));

    ExtractReadHooks hooks;
    hooks.everyField = true;
    ExtractTable every;
    ASSERT_TRUE(ReadExtractBytes(bytes, every, hooks).ok());
    EXPECT_EQ(every.columnCount(), 4u);
    EXPECT_EQ(RowsOf(every), (Rows{{"a", "b"}, {"c", "d", "e", "f"}, {"g"}, {"h", "i", "j"}}));
    EXPECT_EQ(every.cell(0, 3), "");
}

TEST(ExtractReader, LoneOpeningQuoteStopsAndKeepsTheRowsBefore)
{
    struct Case {
        const char* name;
        std::string bytes;
        Rows kept;
        std::size_t line;
    } cases[] = {
        {"second record", "\"a\",\"b\"\r\n\r\n\"c\",\"\r\n\"d\",\"e\"\r\n", {{"a", "b"}}, 3},
        {"first record, unquoted before it", "x,\"\r\n\"a\"\r\n", {}, 1},
        {"in a field past the column count", "\"a\"\r\n\"b\",\"c\",\"\r\n", {{"a"}}, 2},
    };
    for (const Case& c : cases) {
        ExtractTable table;
        const ExtractReadResult result = ReadExtractBytes(c.bytes, table);
        EXPECT_EQ(result.status, ExtractStatus::LoneOpeningQuote) << c.name;
        EXPECT_EQ(result.line, c.line) << c.name;
        EXPECT_EQ(RowsOf(table), c.kept) << c.name;
    }
}

TEST(ExtractReader, FileThatCannotBeRead)
{
    TempDir dir;
    ExtractTable table;
    ASSERT_TRUE(ReadExtractBytes("\"old\"\r\n", table).ok());
    bool opened = false;
    ExtractReadHooks hooks;
    hooks.opened = [&] { opened = true; };

    ExtractReadResult result = ReadExtractFile(dir.file("missing.txt"), table, hooks);
    EXPECT_EQ(result.status, ExtractStatus::CannotRead);
    EXPECT_EQ(result.failure.code(), ENOENT);
    EXPECT_FALSE(opened);
    EXPECT_EQ(table.rowCount(), 0u);

    result = ReadExtractFile(dir.path(), table, hooks);
    EXPECT_EQ(result.status, ExtractStatus::CannotRead);
    EXPECT_EQ(result.failure.code(), EISDIR);
}

// Records of every kind, with one far longer than a read block, so that records straddle the
// blocks the file is read in.
std::string MixedBigExtract()
{
    std::string bytes;
    for (int i = 0; bytes.size() < (std::size_t(9) << 20); ++i) {
        switch (i % 7) {
        case 0: bytes += "\"" + std::to_string(i) + "\",\"Garden Chair\",\"Springfield\"\r\n"; break;
        case 1: bytes += "\"" + std::to_string(i) + "\",\"two\r\nlines\",\"x\"\r\n"; break;
        case 2: bytes += std::to_string(i) + ",unquoted\n\"y\"\n"; break;
        case 3: bytes += "\r\n\"" + std::to_string(i) + "\",\"" + std::string(300, 'w') + "\"\r\n"; break;
        case 4: bytes += "\"" + std::to_string(i) + "\",\"a\",\"b\",\"c\",\"d\"\r\n"; break;
        case 5: bytes += "\"\"\n\"" + std::to_string(i) + "\"\n"; break;
        default: bytes += "\"" + std::to_string(i) + "\"\r\n"; break;
        }
        if (i == 5000)
            bytes += "\"huge\",\"" + std::string(std::size_t(6) << 20, 'h') + "\"\r\n";
    }
    return bytes;
}

TEST(ExtractReader, BlocksFromAFileOrAPipeGiveTheSameTable)
{
    const std::string bytes = MixedBigExtract();
    ExtractTable whole;
    ASSERT_TRUE(ReadExtractBytes(bytes, whole).ok());
    ASSERT_GT(whole.rowCount(), 40000u);
    const Rows expected = RowsOf(whole);

    TempDir dir;
    WriteFile(dir.file("big.txt"), bytes);
    ExtractTable fromFile;
    ASSERT_TRUE(ReadExtractFile(dir.file("big.txt"), fromFile).ok());
    EXPECT_EQ(fromFile.columnCount(), 3u);
    EXPECT_TRUE(RowsOf(fromFile) == expected);

    // A pipe hands the bytes over in small, odd pieces.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(7777, bytes.size() - at);
            const ssize_t put = ::write(fds[1], bytes.data() + at, piece);
            if (put <= 0)
                break;
            at += static_cast<std::size_t>(put);
        }
        ::close(fds[1]);
    });
    ExtractTable fromPipe;
    const ExtractReadResult result = ReadExtractDescriptor(fds[0], fromPipe);
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(RowsOf(fromPipe) == expected);
}

TEST(ExtractReader, ProgressSeesCompleteRowsAndCanStop)
{
    std::string bytes;
    for (int i = 0; i < 10; ++i)
        bytes += "\"r" + std::to_string(i) + "\",\"v\"\r\n";
    std::vector<std::size_t> seen;
    ExtractReadHooks hooks;
    hooks.progressRows = 3;
    hooks.progress = [&](const ExtractTable& t) {
        seen.push_back(t.rowCount());
        EXPECT_EQ(t.cell(t.rowCount() - 1, 0), "r" + std::to_string(t.rowCount() - 1));
        return t.rowCount() < 6;
    };
    ExtractTable table;
    const ExtractReadResult result = ReadExtractBytes(bytes, table, hooks);
    EXPECT_EQ(result.status, ExtractStatus::Stopped);
    EXPECT_EQ(seen, (std::vector<std::size_t>{3, 6}));
    EXPECT_EQ(table.rowCount(), 6u);
}

TEST(ShownCellBytes, Utf8WhenValidElseLatin1)
{
    const std::string cutEacute = "a" + [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "\xC3\xA9";
        return s;
    }().substr(0, 99);  // 100 bytes, the last é cut in half
    struct Case {
        const char* name;
        std::string cell;
        bool utf8;
        std::string shown;
        std::string asUtf8;
    } cases[] = {
        {"ascii", "plain", true, "plain", "plain"},
        {"utf-8", "Gr\xC3\xBC\xC3\x9F" "e", true, "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"latin-1", "Gr\xFC\xDF" "e", false, "Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"overlong form", "\xC0\xAF", false, "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", false, "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"character cut by the 100-byte limit", cutEacute, true, cutEacute.substr(0, 99), cutEacute.substr(0, 99)},
        {"short cell ending mid-character", "ab\xC3", false, "ab\xC3", "ab\xC3\x83"},
    };
    for (const Case& c : cases) {
        const auto shown = ShownCellBytes(c.cell);
        EXPECT_EQ(shown.utf8, c.utf8) << c.name;
        EXPECT_EQ(shown.bytes, c.shown) << c.name;
        std::string out;
        kestrune::AppendCellUtf8(out, c.cell);
        EXPECT_EQ(out, c.asUtf8) << c.name;
    }
}

}  // namespace
