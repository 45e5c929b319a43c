// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "print/printout.h"
#include "recordingprinter.h"

using namespace kestrune;
using kestrune::test::PrintLog;
using kestrune::test::PrintedDocument;
using kestrune::test::RecordingPrinter;
using kestrune::test::BodyLines;
using kestrune::test::kFooterY;
using Lines = std::vector<std::string>;

namespace {

constexpr int kReportTop = 720;
constexpr int kParseTop = 1440;

const std::string kHeading = "Web Email Extraction /data/e.txt     16/12/2026";

// The report's lines after the heading and its two empty lines.
Lines Report(const std::string& file, int copies = 1, int pageWidth = 12000)
{
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log, pageWidth);
    EXPECT_TRUE(LayOutExtractFile(printer, file, "/data/e.txt", "16/12/2026", copies));
    EXPECT_EQ(log->documents.size(), 1u);
    Lines lines = log->documents.at(0).Lines(kReportTop);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{kHeading, "", ""}));
    return Lines(lines.begin() + 3, lines.end());
}

}  // namespace

TEST(ExtractPrintout, RecordsOneFieldPerLine)
{
    const std::pair<std::string, Lines> cases[] = {
        {"\"a\",\"b\"\r\n\"c\"\r\n", {"a", "b", "", "c"}},
        // A value with a line break spans two lines of the file and prints with the break.
        {"\"x\r\ny\",\"z\"\r\n", {"x", "y", "z"}},
        // Unquoted: the last line splits at commas; a line before it runs on into the next.
        {"x,y,z", {"x", "y", "z"}},
        {"p,q\r\n\"r\"\r\n", {"p", "q", "\"r\""}},
        // One empty quoted value is a record of its own, not the start of the next one.
        {"\"\"\r\n\"q\"\r\n", {"", "", "q"}},
        // Empty lines before a record add nothing; LF alone ends a line too.
        {"\r\n\n\"a\"\n", {"a"}},
    };
    for (const auto& [file, lines] : cases)
        EXPECT_EQ(Report(file), lines) << file;
}

TEST(ExtractPrintout, HeadingIsUnderlinedUpToTheDate)
{
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log);
    ASSERT_TRUE(LayOutExtractFile(printer, "\"a\"\r\n", "/data/e.txt", "16/12/2026", 1));
    const auto& runs = log->documents.at(0).runs;
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "Web Email Extraction /data/e.txt");
    EXPECT_TRUE(runs[0].underline);
    EXPECT_EQ(runs[1].text, "     16/12/2026");
    EXPECT_FALSE(runs[1].underline);
    EXPECT_FALSE(runs[2].underline);
    EXPECT_EQ(runs[0].x, 720);  // the margin
    EXPECT_EQ(runs[0].y, 720);
    EXPECT_TRUE(log->documents[0].finished);
}

TEST(ExtractPrintout, CopiesFollowOneAnotherUnderOneHeading)
{
    EXPECT_EQ(Report("\"a\",\"b\"\r\n", 2), (Lines{"a", "b", "", "a", "b"}));
}

TEST(ExtractPrintout, LongFieldsWrapAtSpaces)
{
    // Page 12000 wide: the limit is 9840 twips, 98 characters.
    const std::string words = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh "
                              "iiiiiiiii jjjjjjjjj kkkkkkkkk lllllllll";
    EXPECT_EQ(Report("\"" + words + "\"\r\n"),
              (Lines{"aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh iiiiiiiii ",
                     "jjjjjjjjj kkkkkkkkk lllllllll"}));
    // A word wider than the limit is cut where the line ends, at a character's start.
    const std::pair<std::string, Lines> longWords[] = {
        {std::string(120, 'w'), {std::string(98, 'w'), std::string(22, 'w'), "next"}},
        {std::string(250, 'w'), {std::string(98, 'w'), std::string(98, 'w'), std::string(54, 'w'), "next"}},
        {"short " + std::string(120, 'w'), {"short ", std::string(98, 'w'), std::string(22, 'w'), "next"}},
        {std::string(97, 'w') + "\xC3\xA9" + "xyz", {std::string(97, 'w'), "\xC3\xA9xyz", "next"}},
    };
    for (const auto& [field, lines] : longWords)
        EXPECT_EQ(Report("\"" + field + "\",\"next\"\r\n"), lines) << field.size();
    // A field exactly as wide as the limit goes the wrapping way; here that shows as the same line.
    EXPECT_EQ(Report("\"" + std::string(49, 'a') + " " + std::string(48, 'b') + "\"\r\n", 1, 11960),
              (Lines{std::string(49, 'a') + " " + std::string(48, 'b')}));
}

TEST(ExtractPrintout, FailuresAbortTheDocument)
{
    // A record that ends in a lone opening quote cannot be read.
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log);
    EXPECT_FALSE(LayOutExtractFile(printer, "\"a\",\"\r\n", "/data/e.txt", "d", 1));
    EXPECT_TRUE(log->documents.at(0).aborted);
    EXPECT_FALSE(log->documents.at(0).finished);

    // A printer that fails part-way.
    auto failing = std::make_shared<PrintLog>();
    RecordingPrinter broken(failing, 12000, 3);
    EXPECT_FALSE(LayOutExtractFile(broken, "\"a\",\"b\",\"c\"\r\n", "/data/e.txt", "d", 1));
    EXPECT_TRUE(failing->documents.at(0).aborted);
}

TEST(ExtractPrintout, LongFilesContinueOnNewPages)
{
    std::string file;
    for (int i = 0; i < 40; ++i)
        file += "\"" + std::to_string(i) + "\"\r\n";
    const Lines lines = Report(file);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "--page--"), lines.end());
    EXPECT_EQ(lines.back(), "39");
}

TEST(ParseTextPrintout, WrapsAtSpacesWithTabs)
{
    // Page 12000 wide: the limit is 9000 twips, 90 characters.
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log);
    const std::string first = std::string(89, 'a') + " ";  // ends exactly on the limit: stays
    ASSERT_TRUE(LayOutParseText(printer, first + "next line\r\nafter break", "16/12/2026", 1));
    EXPECT_EQ(BodyLines(log->documents.at(0), kParseTop),
              (Lines{first, "\tnext line", "after break", "", "Printed 16/12/2026"}));
}

TEST(ParseTextPrintout, EdgeCases)
{
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log);
    ASSERT_TRUE(LayOutParseText(printer, "", "d", 1));
    EXPECT_EQ(BodyLines(log->documents.at(0), kParseTop), (Lines{"", "", "Printed d"}));

    // A text without spaces is one word: wider than the limit, it follows an empty line and a tab.
    const std::string word(100, 'w');
    ASSERT_TRUE(LayOutParseText(printer, word, "d", 1));
    EXPECT_EQ(BodyLines(log->documents.at(1), kParseTop), (Lines{"", "\t" + word, "", "Printed d"}));

    // One document per copy, each with its own "Printed" line.
    ASSERT_TRUE(LayOutParseText(printer, "x", "d", 3));
    ASSERT_EQ(log->documents.size(), 5u);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_TRUE(log->documents[i].finished);
        EXPECT_EQ(BodyLines(log->documents[i], kParseTop), (Lines{"x", "", "Printed d"}));
    }
}

namespace {

Headings MakeHeadings(std::initializer_list<const char*> names)
{
    Headings headings;
    std::size_t k = 0;
    for (const char* name : names)
        headings[k++] = name;
    return headings;
}

// The report with headings and page numbers; the runs of its one document.
const PrintedDocument& ReportWithHeadings(PrintLog& log, const std::string& file, const Headings& headings,
                                          int copies = 1)
{
    auto shared = std::shared_ptr<PrintLog>(&log, [](PrintLog*) {});
    RecordingPrinter printer(shared);
    ReportOptions options;
    options.headings = &headings;
    options.pageNumbers = true;
    EXPECT_TRUE(LayOutExtractFile(printer, file, "/data/e.txt", "16/12/2026", copies, options));
    EXPECT_EQ(log.documents.size(), 1u);
    return log.documents.at(0);
}

}  // namespace

TEST(ExtractPrintout, EachFieldBesideItsHeading)
{
    PrintLog log;
    // The column is as wide as "Quantity" (800 twips), then a gap of 360: values start at 1160,
    // 1880 on the page with its margin.
    const Headings headings = MakeHeadings({"Name", "Quantity"});
    const std::string words = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh iiiiiiiii";
    const PrintedDocument& doc =
        ReportWithHeadings(log, "\"Zo\xC3\xAB\",\"2\",\"x\"\r\n\"" + words + "\",\"line one\r\nline two\"\r\n", headings);
    const Lines lines = doc.Lines(kReportTop);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 14),
              (Lines{"Name\tZo\xC3\xAB", "Quantity\t2", "Field 3\tx", "",
                     // A long value wraps within its column (9840 - 1160 twips: 86 characters).
                     "Name\taaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg hhhhhhhhh ",
                     "\tiiiiiiiii", "Quantity\tline one", "\tline two", "", "", ""}))
        << lines.size();
    for (const auto& run : doc.runs) {
        if (run.text == "Name" || run.text == "Quantity" || run.text == "Field 3") {
            EXPECT_TRUE(run.bold) << run.text;
        } else {
            EXPECT_FALSE(run.bold) << run.text;
        }
        if (run.text == "2" || run.text == "iiiiiiiii" || run.text == "line two") {
            EXPECT_EQ(run.x, 720 + 1160) << run.text;
        }
    }
}

TEST(ExtractPrintout, AHeadingWiderThanItsColumnStandsAboveItsValue)
{
    PrintLog log;
    // A page 6000 wide: the line is 3840 twips, the column at most 1280.
    auto shared = std::shared_ptr<PrintLog>(&log, [](PrintLog*) {});
    RecordingPrinter printer(shared, 6000);
    const Headings headings = MakeHeadings({"Id", "Delivery instructions"});
    ReportOptions options;
    options.headings = &headings;
    ASSERT_TRUE(LayOutExtractFile(printer, "\"7\",\"leave at door\"\r\n", "/e", "d", 1, options));
    const Lines lines = log.documents.at(0).Lines(kReportTop);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
              (Lines{"Id\t7", "Delivery instructions", "\tleave at door"}));
}

TEST(ExtractPrintout, PageNOfMAtTheFootOfEveryPage)
{
    std::string file;
    for (int i = 0; i < 40; ++i)
        file += "\"" + std::to_string(i) + "\",\"x\"\r\n";
    PrintLog log;
    const PrintedDocument& doc = ReportWithHeadings(log, file, MakeHeadings({"N", "X"}), 2);
    ASSERT_GE(doc.pages, 3);
    std::vector<std::string> footers;
    int lowest = 0;
    for (const auto& run : doc.runs) {
        if (run.text.rfind("page ", 0) == 0) {
            footers.push_back(run.text);
            EXPECT_EQ(run.y, 15000 - 240);
            EXPECT_FALSE(run.bold);
            EXPECT_FALSE(run.underline);
        } else {
            lowest = std::max(lowest, run.y);
        }
    }
    std::vector<std::string> expected;
    for (int page = 1; page <= doc.pages; ++page)
        expected.push_back("page " + std::to_string(page) + " of " + std::to_string(doc.pages));
    EXPECT_EQ(footers, expected);
    EXPECT_LT(lowest, 15000 - 2 * 240);  // the text stops a line short of the footer
    for (std::size_t i = 0; i + 1 < doc.runs.size(); ++i) {
        if (doc.runs[i].text.rfind("page ", 0) == 0) {
            EXPECT_EQ(doc.runs[i + 1].page, doc.runs[i].page + 1);  // the last run of its page
        }
    }
    EXPECT_TRUE(doc.finished);

    // A record that cannot be read is found before anything is drawn.
    PrintLog broken;
    auto shared = std::shared_ptr<PrintLog>(&broken, [](PrintLog*) {});
    RecordingPrinter printer(shared);
    ReportOptions options;
    options.pageNumbers = true;
    EXPECT_FALSE(LayOutExtractFile(printer, file + "\"a\",\"\r\n", "/e", "d", 1, options));
    ASSERT_EQ(broken.documents.size(), 1u);
    EXPECT_TRUE(broken.documents[0].aborted);
    EXPECT_TRUE(broken.documents[0].runs.empty());
}

TEST(ParseTextPrintout, InTheFixedPitchFont)
{
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log);
    ASSERT_TRUE(LayOutParseText(printer, "Name                Zoe\r\nItem                Chair", "d", 1));
    ASSERT_FALSE(log->documents.at(0).runs.empty());
    for (const auto& run : log->documents.at(0).runs)
        EXPECT_EQ(run.font, "Courier 10.00") << run.text;
}

TEST(ExtractPrintout, ARecordStaysOnOnePageWhenItFits)
{
    // Records of five fields and an empty line: the page holds 59 lines under the top margin, so
    // without keeping records whole the tenth would be split.
    std::string file;
    for (int i = 0; i < 30; ++i)
        file += "\"r" + std::to_string(i) + "a\",\"r" + std::to_string(i) + "b\",\"r" + std::to_string(i) +
                "c\",\"r" + std::to_string(i) + "d\",\"r" + std::to_string(i) + "e\"\r\n";
    for (const bool withHeadings : {false, true}) {
        PrintLog log;
        const Headings headings = MakeHeadings({"A", "B", "C", "D", "E"});
        auto shared = std::shared_ptr<PrintLog>(&log, [](PrintLog*) {});
        RecordingPrinter printer(shared);
        ReportOptions options;
        options.headings = withHeadings ? &headings : nullptr;
        options.pageNumbers = true;
        ASSERT_TRUE(LayOutExtractFile(printer, file, "/data/e.txt", "d", 1, options));
        const PrintedDocument& doc = log.documents.at(0);
        ASSERT_GE(doc.pages, 3);
        std::map<std::string, std::set<int>> pagesOfRecord;
        for (const auto& run : doc.runs)
            if (run.text.size() > 2 && run.text[0] == 'r')
                pagesOfRecord[run.text.substr(0, run.text.size() - 1)].insert(run.page);
        ASSERT_EQ(pagesOfRecord.size(), 30u);
        for (const auto& [record, pages] : pagesOfRecord)
            EXPECT_EQ(pages.size(), 1u) << record << (withHeadings ? " with headings" : "");
    }

    // A record taller than a page starts where it is, with no page left empty before it.
    std::string tall = "\"first\"\r\n\"";
    for (int k = 0; k < 80; ++k)
        tall += (k ? "\",\"" : "") + std::string("t") + std::to_string(k);
    tall += "\"\r\n";
    const Lines lines = Report(tall);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[2], "t0");
}

TEST(ParseTextPrintout, EveryPageNamesTheEmailAndItsNumber)
{
    auto log = std::make_shared<PrintLog>();
    RecordingPrinter printer(log);
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "Line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(LayOutParseText(printer, text, "d", 2, "order 7.eml"));
    ASSERT_EQ(log->documents.size(), 2u);
    for (const PrintedDocument& doc : log->documents) {
        std::vector<std::string> footers;
        for (const auto& run : doc.runs)
            if (run.y == kFooterY)
                footers.push_back(run.text);
        EXPECT_EQ(footers, (std::vector<std::string>{"order 7.eml, page 1 of 2", "order 7.eml, page 2 of 2"}));
    }
    // Without a file (pasted text), the pages are numbered all the same.
    ASSERT_TRUE(LayOutParseText(printer, "x", "d", 1));
    EXPECT_EQ(log->documents.at(2).runs.back().text, "page 1 of 1");
}
