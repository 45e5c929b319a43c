// SPDX-License-Identifier: GPL-3.0-or-later
// kestrune-cli table, end to end.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "extract/tableformats.h"
#include "test_support.h"

using kestrune::test::ReadFile;
using kestrune::test::ShellQuote;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

using TableRun = kestrune::test::CommandRun;

class CliTable : public ::testing::Test {
protected:
    TempDir work;

    TableRun run(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null")
    {
        std::string cmd = ShellQuote(KESTRUNE_CLI) + " table";
        for (const auto& a : args)
            cmd += " " + ShellQuote(a);
        return kestrune::test::RunCommand(cmd + " <" + ShellQuote(stdinFile), work);
    }
};

// Every format of the table of formats is an option, listed in the help and in the usage line.
TEST_F(CliTable, EachTableFormatIsAnOption)
{
    const TableRun help = run({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string usage = help.out.substr(0, help.out.find('\n'));
    for (const kestrune::TableFormat& format : kestrune::TableFormats()) {
        std::string option = "--" + std::string(format.name);
        SCOPED_TRACE(option);
        EXPECT_NE(help.out.find("\n  " + option), std::string::npos);
        if (!format.fileArgument.empty())
            option += " " + std::string(format.fileArgument);
        EXPECT_NE(usage.find(option), std::string::npos) << usage;
    }
}

// A machine format carries whole values, as --csv does; only the grid cuts them.
TEST_F(CliTable, JsonIsTheRecordsWholeWithHeadingsFromTheHeaderFile)
{
    ::mkdir(work.file("my.dir").c_str(), 0755);
    const std::string extract = work.file("my.dir/export1.txt");
    WriteFile(work.file("my.dir/export1.hdr"), "Item\r\n\r\nNote \"N\"\r\n");
    WriteFile(extract,
              "\"Garden Chair\",\"a\\b\",\"two\r\nlines\",\"tab\there\"\r\n"
              "\"Gr\xC3\xBC\xC3\x9F" "e\",\"Gr\xFC\xDF" "e\",\"\x01\"\r\n"
              "\"short\"\r\n"
              "\"" + std::string(150, 'z') + "\",\"b\",\"c\",\"d\",\"added later\"\r\n");
    const TableRun r = run({"--json", extract});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "[\"Item\",\"Field 2\",\"Note \\\"N\\\"\",\"Field 4\",\"Field 5\"]\n"
              "[\"Garden Chair\",\"a\\\\b\",\"two\\r\\nlines\",\"tab\\there\",\"\"]\n"
              "[\"Gr\xC3\xBC\xC3\x9F" "e\",\"Gr\xC3\xBC\xC3\x9F" "e\",\"\\u0001\",\"\",\"\"]\n"
              "[\"short\",\"\",\"\",\"\",\"\"]\n"
              "[\"" + std::string(150, 'z') + "\",\"b\",\"c\",\"d\",\"added later\"]\n");
}

// A field a form learned after its first records is a column of every output, with its values.
TEST_F(CliTable, EveryOutputHasTheWidestRecordsFields)
{
    const std::string extract = work.file("Orders.txt");
    WriteFile(work.file("Orders.hdr"), "Name\r\nCity\r\n");
    WriteFile(extract, "\"Ann\"\r\n\"Bob\",\"Paris\"\r\n");
    const struct {
        const char* option;
        std::string out;
    } cases[] = {
        {"", "Name  City\n----  -----\nAnn\nBob   Paris\n"},
        {"--json", "[\"Name\",\"City\"]\n[\"Ann\",\"\"]\n[\"Bob\",\"Paris\"]\n"},
        {"--csv", "Name,City\r\nAnn,\r\nBob,Paris\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const TableRun r = *c.option ? run({c.option, extract}) : run({extract});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const TableRun summary = run({"--summary", extract});
    EXPECT_NE(summary.out.find("{\"column\": \"City\", \"filled\": 1,"), std::string::npos) << summary.out;
}

TEST_F(CliTable, TextIsAlignedForPeople)
{
    const std::string extract = work.file("export1");  // no dot: header file export1.hdr
    WriteFile(work.file("export1.hdr"), "Item\nCity\n");
    WriteFile(extract, "\"Garden Chair\",\"Springfield\",\"1\"\r\n\"Lamp\",\"two\r\nlines\"\r\n\"" +
                           std::string(60, 'w') + "\",\"\",\"3\"\r\n");
    const TableRun r = run({extract});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string w37(37, 'w');
    EXPECT_EQ(r.out,
              "Item                                      City         Field 3\n"
              "----------------------------------------  -----------  -------\n"
              "Garden Chair                              Springfield  1\n"
              "Lamp                                      two\xC2\xB6lines\n" +
              w37 + "...               3\n");
}

TEST_F(CliTable, StatusAndMessages)
{
    const std::string bad = work.file("bad.txt");
    WriteFile(bad, "\"a\",\"b\"\r\n\"c\",\"\r\n\"d\",\"e\"\r\n");
    WriteFile(work.file("empty.txt"), "");
    const std::string missing = work.file("missing.txt");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // a prefix of standard error
    } cases[] = {
        {{"--json", missing}, 1, "", "kestrune-cli: " + missing + ": No such file or directory\n"},
        {{"--json", work.path()}, 1, "", "kestrune-cli: " + work.path() + ": Is a directory\n"},
        // The rows before a record that ends in a lone opening quote are shown, as in the window.
        {{"--json", bad}, 1, "[\"Field 1\",\"Field 2\"]\n[\"a\",\"b\"]\n",
         "kestrune-cli: " + bad + ": line 2: the record ends in a lone opening quote\n"},
        {{"--json", work.file("empty.txt")}, 0, "[]\n", ""},
        {{work.file("empty.txt")}, 0, "", ""},
        {{}, 2, "", "kestrune-cli: no extract file given\nusage: kestrune-cli table"},
        {{bad, bad}, 2, "", "kestrune-cli: give one extract file\nusage:"},
        {{"--tsv", bad}, 2, "", "kestrune-cli: unknown option --tsv\nusage:"},
        {{"--csv", bad}, 1, "Field 1,Field 2\r\na,b\r\n", "kestrune-cli: " + bad + ": line 2: the record ends in a lone opening quote\n"},
    };
    for (const Case& c : cases) {
        const TableRun r = run(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << what;
    }

    const TableRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kestrune-cli table [--json | --csv | --xlsx OUT | --summary] FILE", 0), 0u);
}

TEST_F(CliTable, StandardInputHasNoHeaderFile)
{
    const std::string in = work.file("in.txt");
    WriteFile(in, "\"a\",\"b\"\n");
    WriteFile(work.file("in.hdr"), "Never\n");
    const TableRun r = run({"--json", "-"}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[\"Field 1\",\"Field 2\"]\n[\"a\",\"b\"]\n");
}

}  // namespace

namespace {

// Values whole (longer than a cell, over lines, with commas and quotes), a Latin-1 value, and a
// second record wider than the first.
const std::string kSpreadsheetExtract = "\"Garden Chair\",\"" + std::string(150, 'z') + "\",\"two\r\nlines\"\r\n"
                                        "\"a,b\",\"say \"hi\" now\",\"caf\xE9\",\"fourth\"\r\n";
const std::string kSpreadsheetCsv = "Item,Field 2,Field 3,Field 4\r\n"
                                    "Garden Chair," + std::string(150, 'z') + ",\"two\r\nlines\",\r\n"
                                    "\"a,b\",\"say \"\"hi\"\" now\",caf\xC3\xA9,fourth\r\n";

TEST_F(CliTable, CsvHasEveryValueWholeFromAFileOrStandardInput)
{
    const std::string extract = work.file("export1.txt");
    WriteFile(extract, kSpreadsheetExtract);
    WriteFile(work.file("export1.hdr"), "Item\n");
    const TableRun fromFile = run({"--csv", extract});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, kSpreadsheetCsv);

    const TableRun fromStdin = run({"--csv", "-"}, extract);
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, "Field 1" + kSpreadsheetCsv.substr(4));  // no header file
}

TEST_F(CliTable, GuardFormulasIsForCsvOnly)
{
    const std::string extract = work.file("forms.txt");
    WriteFile(extract, "\"=1+1\",\"ok\"\r\n");
    const TableRun whole = run({"--csv", extract});
    EXPECT_EQ(whole.out, "Field 1,Field 2\r\n=1+1,ok\r\n");
    const TableRun guarded = run({"--csv", "--guard-formulas", extract});
    EXPECT_EQ(guarded.status, 0) << guarded.err;
    EXPECT_EQ(guarded.out, "Field 1,Field 2\r\n'=1+1,ok\r\n");
    EXPECT_EQ(run({"--json", "--guard-formulas", extract}).status, 2);
}

TEST_F(CliTable, XlsxWritesTheWorkbookAndRefusesMixedOrIncompleteOptions)
{
    const std::string extract = work.file("export1.txt");
    WriteFile(extract, kSpreadsheetExtract);
    const std::string book = work.file("out.xlsx");
    const TableRun written = run({"--xlsx", book, extract});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const kestrune::test::CommandRun sheet =
        kestrune::test::RunCommand("python3 " + ShellQuote(KESTRUNE_XLSX_CELLS) + " " + ShellQuote(book), work);
    EXPECT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_NE(sheet.out.find("[\"a,b\", \"say \\\"hi\\\" now\", \"caf\\u00e9\", \"fourth\"]"), std::string::npos) << sheet.out;
    EXPECT_NE(sheet.out.find("\"" + std::string(150, 'z') + "\""), std::string::npos);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--xlsx"}, {"--csv", "--json", extract},
                                                 {"--csv", "--xlsx", book, extract}}) {
        const TableRun bad = run(args);
        EXPECT_EQ(bad.status, 2) << args.size();
        EXPECT_EQ(bad.out, "");
    }

    // A folder that cannot take the workbook: said, status 1.
    const TableRun failed = run({"--xlsx", work.file("no/such/folder/out.xlsx"), extract});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("no/such/folder/out.xlsx"), std::string::npos) << failed.err;
}

// "-" is standard output, as for every other format: the same workbook, no file named "-", and
// nothing left behind in the temporary folder.
TEST_F(CliTable, XlsxToStandardOutput)
{
    const std::string extract = work.file("export1.txt");
    WriteFile(extract, kSpreadsheetExtract);
    const std::string tmp = work.file("tmp");
    ::mkdir(tmp.c_str(), 0700);
    const kestrune::test::CommandRun piped = kestrune::test::RunCommand(
        "cd " + ShellQuote(work.path()) + " && TMPDIR=" + ShellQuote(tmp) + " " + ShellQuote(KESTRUNE_CLI) +
            " table --xlsx - " + ShellQuote(extract),
        work);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    WriteFile(work.file("piped.xlsx"), piped.out);
    EXPECT_FALSE(kestrune::test::FileExists(work.file("-")));
    EXPECT_EQ(kestrune::test::RunCommand("ls -A " + ShellQuote(tmp), work).out, "");
    ASSERT_EQ(run({"--xlsx", work.file("file.xlsx"), extract}).status, 0);
    const auto cells = [this](const std::string& book) {
        return kestrune::test::RunCommand("python3 " + ShellQuote(KESTRUNE_XLSX_CELLS) + " " + ShellQuote(book), work).out;
    };
    EXPECT_NE(cells(work.file("piped.xlsx")).find("caf\\u00e9"), std::string::npos);
    EXPECT_EQ(cells(work.file("piped.xlsx")), cells(work.file("file.xlsx")));
}

// Figures counted by hand: merged choices once each, empty and blank cells unfilled, numbers with
// and without decimals, dates whose 15 says month first, one response without a date.
TEST_F(CliTable, SummaryIsTheFiguresAsJsonLines)
{
    const std::string extract = work.file("responses.txt");
    WriteFile(work.file("responses.hdr"), "Date\nColour\nSize\nRating\nPrice\nComment\n");
    WriteFile(extract,
              "\"12/1/2026\",\"red ; blue\",\"M\",\"5\",\"10\",\"nice\"\r\n"
              "\"12/1/2026\",\"red\",\"L\",\"4\",\"12.5\",\"\"\r\n"
              "\"12/3/2026\",\"blue ; green\",\"M\",\"5\",\"7\",\"  \"\r\n"
              "\"12/15/2026\",\"red\",\"\",\"3\",\"0.5\",\"Gr\xFC\xDF" "e\"\r\n"
              "\"not a date\",\"\",\"S\",\"5\",\"20\",\"ok\"\r\n"
              "\"12/3/2026\"\r\n");
    const TableRun r = run({"--summary", extract});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"responses\": 6, \"per_day\": [[\"2026-12-01\", 2], [\"2026-12-03\", 2], [\"2026-12-15\", 1]]}\n"
              "{\"column\": \"Date\", \"filled\": 6, \"distinct\": 4, \"top\": [[\"12/1/2026\", 2], [\"12/3/2026\", 2], "
              "[\"12/15/2026\", 1], [\"not a date\", 1]]}\n"
              "{\"column\": \"Colour\", \"filled\": 4, \"distinct\": 3, \"top\": [[\"red\", 3], [\"blue\", 2], [\"green\", 1]]}\n"
              "{\"column\": \"Size\", \"filled\": 4, \"distinct\": 3, \"top\": [[\"M\", 2], [\"L\", 1], [\"S\", 1]]}\n"
              "{\"column\": \"Rating\", \"filled\": 5, \"distinct\": 3, \"top\": [[\"5\", 3], [\"3\", 1], [\"4\", 1]], "
              "\"numbers\": {\"min\": 3, \"max\": 5, \"mean\": 4.4, \"median\": 5}}\n"
              "{\"column\": \"Price\", \"filled\": 5, \"distinct\": 5, \"top\": [[\"0.5\", 1], [\"10\", 1], [\"12.5\", 1], "
              "[\"20\", 1], [\"7\", 1]], \"numbers\": {\"min\": 0.5, \"max\": 20, \"mean\": 10, \"median\": 10}}\n"
              "{\"column\": \"Comment\", \"filled\": 3, \"distinct\": 3, \"top\": [[\"Gr\xC3\xBC\xC3\x9F" "e\", 1], [\"nice\", 1], "
              "[\"ok\", 1]]}\n");
    EXPECT_EQ(r.err, "kestrune-cli: " + extract + ": 1 of 6 responses without a date that can be read\n");

    // From standard input, with no header file: the first column of dates is found by its cells.
    WriteFile(work.file("mail.txt"), "\"x\",\"Tue, 1 Dec 2026 10:00:00 +0000\"\r\n\"y\",\"1 Dec 2026 23:00 -0500\"\r\n");
    const TableRun piped = run({"--summary", "-"}, work.file("mail.txt"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, piped.out.find('\n')), "{\"responses\": 2, \"per_day\": [[\"2026-12-01\", 2]]}");
    EXPECT_EQ(piped.err, "");

    // No dates: said, and an empty list; no records: no columns.
    WriteFile(work.file("plain.txt"), "\"a\"\r\n\"b\"\r\n");
    const TableRun plain = run({"--summary", work.file("plain.txt")});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "{\"responses\": 2, \"per_day\": []}\n"
                         "{\"column\": \"Field 1\", \"filled\": 2, \"distinct\": 2, \"top\": [[\"a\", 1], [\"b\", 1]]}\n");
    EXPECT_EQ(plain.err, "kestrune-cli: " + work.file("plain.txt") + ": no column of dates: per_day is empty\n");
    WriteFile(work.file("empty.txt"), "");
    const TableRun empty = run({"--summary", work.file("empty.txt")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "{\"responses\": 0, \"per_day\": []}\n");
    EXPECT_EQ(empty.err, "");

    const TableRun mixed = run({"--summary", "--json", extract});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.out, "");
}

}  // namespace
