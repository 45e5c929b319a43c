// SPDX-License-Identifier: GPL-3.0-or-later
// Whole records found again behind the table's cut cells, and the CSV and Excel writers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>

#include "core/uniquefd.h"
#include "extract/extractreader.h"
#include "extract/jsonwriter.h"
#include "extract/tableformats.h"
#include "extract/tablewriter.h"
#include "extract/wholerecords.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::CommandRun;
using kestrune::test::RunCommand;
using kestrune::test::ShellQuote;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;
using kestrune::test::ReadFile;

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows WholeRows(WholeRecords& records, const ExtractTable& table)
{
    Rows rows;
    std::vector<std::string> fields;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        if (!records.Fields(r, fields))
            return rows;
        rows.push_back(fields);
    }
    return rows;
}

TableToWrite TableOf(const std::vector<std::string>& headings, const Rows& rows)
{
    TableToWrite table;
    table.headings = headings;
    table.rowCount = rows.size();
    table.row = [&rows](std::size_t i, std::vector<std::string>& fields) {
        fields = rows[i];
        return 0;
    };
    return table;
}

const std::string kLong(250, 'x');

// Records as export files hold them, and the shapes the reader also accepts: blank lines before
// a record, LF line ends, a value over lines, unquoted values, a value longer than a cell keeps.
const std::string kExtract = "\"a\",\"" + kLong + "\"\r\n"
                             "\r\n"
                             "\"two\nlines\",\"b\"\n"
                             "plain,\"x\"\r\n"
                             "\"caf\xE9\",\"Latin-1\"\r\n";
const Rows kWhole = {{"a", kLong}, {"two\r\nlines", "b"}, {"plain", "x"}, {"caf\xC3\xA9", "Latin-1"}};

TEST(WholeRecords, FindsEveryRecordWholeInMemoryAndInTheFile)
{
    ExtractTable fromBytes;
    ASSERT_TRUE(ReadExtractBytes(kExtract, fromBytes).ok());
    WholeRecords inMemory(fromBytes, std::string_view(kExtract));
    EXPECT_EQ(WholeRows(inMemory, fromBytes), kWhole);

    TempDir dir;
    WriteFile(dir.file("e.txt"), kExtract);
    ExtractTable fromFile;
    ASSERT_TRUE(ReadExtractFile(dir.file("e.txt"), fromFile).ok());
    WholeRecords mapped(fromFile, dir.file("e.txt"));
    ASSERT_TRUE(mapped.status().ok());
    EXPECT_EQ(WholeRows(mapped, fromFile), kWhole);
}

TEST(WholeRecords, RecordsAcrossTheReadersBlocksAreFoundWhereTheyBegin)
{
    // Over 4 MB, so that the reader moves its buffer's tail between blocks; records of every
    // length, some over lines, with blank lines between some.
    TempDir dir;
    std::string bytes;
    Rows expected;
    for (int i = 0; bytes.size() < (std::size_t(9) << 20); ++i) {
        const std::string value(static_cast<std::size_t>(i * 37 % 700), static_cast<char>('a' + i % 26));
        const std::string note = i % 5 == 0 ? "line one\r\nline two" : "n" + std::to_string(i);
        bytes += (i % 7 == 0 ? "\r\n" : "") + ("\"" + std::to_string(i) + "\",\"" + value + "\",\"" + note + "\"\r\n");
        expected.push_back({std::to_string(i), value, note});
    }
    WriteFile(dir.file("big.txt"), bytes);
    ExtractTable table;
    ASSERT_TRUE(ReadExtractFile(dir.file("big.txt"), table).ok());
    WholeRecords records(table, dir.file("big.txt"));
    EXPECT_EQ(WholeRows(records, table), expected);
}

TEST(WholeRecords, RecordsAppendedSinceDoNotMatterAChangedFileIsRefused)
{
    TempDir dir;
    const std::string path = dir.file("e.txt");
    WriteFile(path, kExtract);
    ExtractTable table;
    ASSERT_TRUE(ReadExtractFile(path, table).ok());

    WriteFile(path + ".more", "\"appended\",\"row\"\r\n");
    ASSERT_EQ(std::system(("cat " + ShellQuote(path + ".more") + " >> " + ShellQuote(path)).c_str()), 0);
    {
        WholeRecords records(table, path);
        EXPECT_EQ(WholeRows(records, table), kWhole);
    }
    // Rewritten in place with other values: the record found does not begin with the row's cells.
    std::string changed = kExtract;
    changed[1] = 'Z';
    ASSERT_EQ(std::system(("printf '%s' " + ShellQuote(changed) + " 1<> " + ShellQuote(path)).c_str()), 0);
    {
        WholeRecords records(table, path);
        std::vector<std::string> fields;
        EXPECT_FALSE(records.Fields(0, fields));
        EXPECT_EQ(records.status().code(), ESTALE);
    }
    // Replaced by another file, or cut shorter: refused before any record is read.
    WriteFile(path + ".new", kExtract);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    EXPECT_EQ(WholeRecords(table, path).status().code(), ESTALE);
    ExtractTable again;
    ASSERT_TRUE(ReadExtractFile(path, again).ok());
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    EXPECT_EQ(WholeRecords(again, path).status().code(), ESTALE);
}

TEST(Csv, QuotesOnlyWhatNeedsItAndEndsLinesWithCrLf)
{
    const struct {
        std::vector<std::string> fields;
        std::string line;
    } cases[] = {
        {{"plain", "two words", "x"}, "plain,two words,x\r\n"},
        {{"a,b", "say \"hi\"", "x"}, "\"a,b\",\"say \"\"hi\"\"\",x\r\n"},
        {{"two\r\nlines", "lone\ncr\r", "x"}, "\"two\r\nlines\",\"lone\ncr\r\",x\r\n"},
        {{"short row"}, "short row,,\r\n"},         // padded to the columns
        {{"", "", "", "extra"}, ",,\r\n"},           // no more than the columns
        {{"caf\xC3\xA9", " sp "}, "caf\xC3\xA9, sp ,\r\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendCsvRow(out, c.fields, 3);
        EXPECT_EQ(out, c.line);
    }
}

// Guarded for a spreadsheet, a value it would run as a formula begins with an apostrophe; the
// rest stay as they are, and unguarded every value is whole.
TEST(Csv, FormulasAreGuardedOnlyWhenAsked)
{
    const struct {
        std::string field, guarded;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        // The full-width forms and the minus sign, which East Asian spreadsheets take as operators.
        {"\xEF\xBC\x9D" "1+1", "'\xEF\xBC\x9D" "1+1"},
        {"\xEF\xBC\x8B" "1", "'\xEF\xBC\x8B" "1"},
        {"\xEF\xBC\x8D" "1", "'\xEF\xBC\x8D" "1"},
        {"\xEF\xBC\xA0" "SUM(A1)", "'\xEF\xBC\xA0" "SUM(A1)"},
        {"\xE2\x88\x92" "5", "'\xE2\x88\x92" "5"},
        // Their neighbours are text.
        {"\xEF\xBC\x9C" "1", "\xEF\xBC\x9C" "1"},
        {"\xE2\x88\x93" "5", "\xE2\x88\x93" "5"},
        {"a\xEF\xBC\x9D" "b", "a\xEF\xBC\x9D" "b"},
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string guarded, whole;
        AppendCsvRow(guarded, {c.field}, 1, true);
        AppendCsvRow(whole, {c.field}, 1);
        EXPECT_EQ(guarded, c.guarded + "\r\n") << c.field;
        std::string plain;
        AppendCsvRow(plain, {c.field}, 1, false);
        EXPECT_EQ(whole, plain);
        EXPECT_NE(whole.find(c.field.substr(0, 1)), std::string::npos);
    }
}

TEST(Csv, FileHasTheHeadingRowThenTheRowsAndReplacesAnOldOne)
{
    TempDir dir;
    const std::string path = dir.file("out.csv");
    WriteFile(path, "old content that is longer than the new one, and more besides\r\n");
    const Rows rows = {{"1", "x,y"}, {"2"}};
    ASSERT_TRUE(WriteCsvFile(path, TableOf({"No", "Note"}, rows)).ok());
    EXPECT_EQ(ReadFile(path), "No,Note\r\n1,\"x,y\"\r\n2,\r\n");
}

TEST(Csv, ASymbolicLinkKeepsPointingAtTheFileItNames)
{
    TempDir dir;
    WriteFile(dir.file("real.csv"), "old\r\n");
    ASSERT_EQ(::symlink("real.csv", dir.file("link.csv").c_str()), 0);
    ASSERT_TRUE(WriteCsvFile(dir.file("link.csv"), TableOf({"A"}, {{"1"}})).ok());
    EXPECT_EQ(ReadFile(dir.file("real.csv")), "A\r\n1\r\n");
    char target[64] = {};
    ASSERT_GT(::readlink(dir.file("link.csv").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "real.csv");
}

TEST(Csv, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("sheets").c_str(), 0755), 0);
    const std::string path = dir.file("sheets/out.csv");
    WriteFile(path, "old\r\n");
    TableToWrite table = TableOf({"A"}, {{"1"}, {"2"}});
    table.row = [](std::size_t i, std::vector<std::string>& fields) {
        fields = {"v"};
        return i == 1 ? ESTALE : 0;
    };
    EXPECT_EQ(WriteCsvFile(path, table).code(), ESTALE);
    EXPECT_EQ(ReadFile(path), "old\r\n");
    const CommandRun ls = RunCommand("ls -A " + ShellQuote(dir.file("sheets")), dir);
    EXPECT_EQ(ls.out, "out.csv\n");
}

TEST(JsonLines, EscapesWhatJsonMustAndPadsEveryRowToTheColumns)
{
    struct Case {
        std::string value, json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"two\r\nlines\tand\b\f", R"("two\r\nlines\tand\b\f")"},
        {std::string("nul\0\x1f", 5), R"("nul\u0000\u001f")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // UTF-8 as it is
    };
    for (const Case& c : cases) {
        std::string out;
        AppendJsonString(out, c.value);
        EXPECT_EQ(out, c.json) << c.value;
    }
    std::string row;
    AppendJsonRow(row, {"a"}, 3);
    AppendJsonRow(row, {"a", "b", "c", "dropped"}, 3);
    EXPECT_EQ(row, "[\"a\",\"\",\"\"]\n[\"a\",\"b\",\"c\"]\n");
}

// Every row of the table of formats: a name and a file type of its own, a writer that replaces a
// file whole or leaves it as it was, and one to standard output that writes the same bytes.
TEST(TableFormats, EachRowWritesWhatItSaysWhereItSays)
{
    TempDir dir;
    std::vector<std::string> names;
    for (const TableFormat& format : TableFormats()) {
        const std::string name(format.name);
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);
        names.push_back(name);
        ASSERT_EQ(format.extension.substr(0, 1), ".");
        const std::string_view filter = format.filter;
        EXPECT_EQ(filter.substr(filter.find('|') + 1), "*" + std::string(format.extension));
        EXPECT_EQ(format.menuItem.empty(), format.menuName.empty());
        EXPECT_EQ(format.fileArgument.empty(), format.writeFd != nullptr);
        EXPECT_EQ(format.fileArgument.empty(), format.fileNoun.empty());
        ASSERT_NE(format.writeFile, nullptr);

        const Rows rows = {{"1", "x,\"y\""}, {"2"}};
        const std::string path = dir.file("out" + std::string(format.extension));
        ASSERT_TRUE(format.writeFile(path, TableOf({"No", "Note"}, rows)).ok());
        const std::string written = ReadFile(path);
        EXPECT_FALSE(written.empty());
        if (format.writeFd) {
            const std::string streamed = dir.file("streamed");
            {
                const UniqueFd fd(::open(streamed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
                ASSERT_TRUE(format.writeFd(fd.get(), TableOf({"No", "Note"}, rows)).ok());
            }
            EXPECT_EQ(ReadFile(streamed), written);
        }

        TableToWrite changed = TableOf({"A"}, {{"1"}, {"2"}});
        changed.row = [](std::size_t i, std::vector<std::string>& fields) {
            fields = {"v"};
            return i == 1 ? ESTALE : 0;
        };
        const Status refused = format.writeFile(path, changed);
        EXPECT_EQ(refused.code(), ESTALE);
        EXPECT_EQ(refused.Text(), kTableChanged);
        EXPECT_EQ(ReadFile(path), written);
    }
}

// The workbook as a spreadsheet program reads it, through Python's zipfile.
std::string SheetOf(const std::string& xlsx, const TempDir& dir)
{
    const CommandRun run = RunCommand("python3 " + ShellQuote(KESTRUNE_XLSX_CELLS) + " " + ShellQuote(xlsx), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(Xlsx, CellsHeadingsBoldFirstRowFrozenWidthsByContentCapped)
{
    TempDir dir;
    const std::string path = dir.file("out.xlsx");
    const Rows rows = {{"1", "short", std::string(200, 'w')}, {"22", "two\r\nlines", ""}, {"caf\xC3\xA9 & <b>"}};
    ASSERT_TRUE(WriteXlsxFile(path, TableOf({"No", "A longer heading", "Note"}, rows)).ok());
    const std::string expected =
        "{\"rows\": [[\"No\", \"A longer heading\", \"Note\"], [\"1\", \"short\", \"" + std::string(200, 'w') +
        "\"], [\"22\", \"two\\nlines\"], [\"caf\\u00e9 & <b>\"]], \"bold\": [\"A1\", \"B1\", \"C1\"], "
        "\"frozen\": \"A2\", \"widths\": [12.7109375, 18.7109375, 60.7109375], \"numbers\": [\"A2\", \"A3\"]}";  // Excel adds 0.71
    EXPECT_EQ(SheetOf(path, dir), expected);
}

TEST(Xlsx, AValueIsANumberCellOnlyWhenItReadsBackAsTyped)
{
    const struct {
        const char* value;
        bool number;
    } cases[] = {
        {"0", true},         {"12", true},        {"-7", true},         {"1234.5", true},
        {"0.05", true},      {"123456789012345", true},               {"-0.5", true},
        {"00123", false},    {"0123", false},     {"+5", false},        {"1.50", false},
        {"1.", false},       {".5", false},       {"-0", false},        {"1e5", false},
        {"1,5", false},      {"1 000", false},    {"1234567890123456", false},
        {"0.1234567890123456", false},            {"", false},          {"-", false},
        {"12a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadsBackAsNumber(c.value), c.number) << c.value;

    // In a workbook: the heading stays text, a quantity is a number, a code keeps its zeros.
    TempDir dir;
    const std::string path = dir.file("out.xlsx");
    ASSERT_TRUE(WriteXlsxFile(path, TableOf({"42", "Code", "Price"}, {{"3", "00123", "19.5"}})).ok());
    const std::string sheet = SheetOf(path, dir);
    EXPECT_NE(sheet.find("\"rows\": [[\"42\", \"Code\", \"Price\"], [\"3\", \"00123\", \"19.5\"]]"), std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("\"numbers\": [\"A2\", \"C2\"]"), std::string::npos) << sheet;
}

TEST(Xlsx, TooManyRowsForAWorksheetIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    const std::string path = dir.file("out.xlsx");
    TableToWrite table = TableOf({"A"}, {});
    table.rowCount = 1048576;  // with the heading row, one more than a worksheet holds
    EXPECT_EQ(WriteXlsxFile(path, table).Text(), "there are more records than a worksheet holds (1,048,575)");
    EXPECT_FALSE(kestrune::test::FileExists(path));
}

}  // namespace
