// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>

#include "core/text.h"
#include "core/textsource.h"
#include "parse/cleanup.h"
#include "parse/parser.h"

using namespace kestrune;

namespace {

ParseSettings Url(std::string filler = "+")
{
    ParseSettings s;
    s.EndTag = "&";
    s.LabelEnd = "=";
    s.Filler = std::move(filler);
    return s;
}

ParseSettings Lines()
{
    ParseSettings s = Url();
    s.EndTag = "";
    return s;
}

ParseSettings Tag(std::string endTag)
{
    ParseSettings s = Url();
    s.EndTag = std::move(endTag);
    return s;
}

std::string Label(std::string_view name)
{
    std::string label(name);
    label.resize(20, ' ');
    return label;
}

ParseSettings LabelEnd(ParseSettings s, std::string labelEnd)
{
    s.LabelEnd = std::move(labelEnd);
    return s;
}

ParseSettings WithDate(ParseSettings s)
{
    s.DateOption = 1;
    return s;
}

// A line of the listing that goes on with the value above it.
std::string Under(std::string_view line)
{
    return std::string(20, ' ') + std::string(line);
}

struct Case {
    const char* name;
    std::string selection;
    ParseSettings settings;
    std::string listing;
    std::string record;
};
// The case's name stands for it in test listings, instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }


class ParseCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCases, ListingAndRecord)
{
    const Case& c = GetParam();
    const ParseOutcome out = ParseSelection(c.selection, c.settings, "16/12/2026");
    ASSERT_TRUE(out.ok()) << FailureMessage(out.failure);
    EXPECT_EQ(out.listing, c.listing);
    EXPECT_EQ(out.record, c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Parser, ParseCases,
    ::testing::Values(
        Case{"WorkedExampleLineMode",
             "item=Garden Chair\r\ncity=Springfield\r\ncolor=red\r\ncolor=blue\r\n", Lines(),
             "Item                Garden Chair\r\nCity                Springfield\r\n"
             "Color               red ; blue\r\n",
             R"("Garden Chair","Springfield","red ; blue")"},
        Case{"WorkedExampleUrlEncoded", "item=Garden+Chair&city=New%20York&note=50%25+off", Url(),
             "Item                Garden Chair\r\nCity                New York\r\n"
             "Note                50% off\r\n",
             R"("Garden Chair","New York","50% off")"},
        Case{"LongLabelCutAndMergedOnFirstTwentyCharacters",
             "abcdefghijklmnopqrstuvwxyz=1&abcdefghijklmnopqrstXYZ=2", Url(),
             "Abcdefghijklmnopqrst1 ; 2\r\n", R"("1 ; 2")"},
        Case{"FirstLetterCaseAndTrailingSpacesMerge", "color=red&Color =blue&coLor=green", Url(),
             Label("Color") + "red ; blue\r\n" + Label("CoLor") + "green\r\n",
             R"("red ; blue","green")"},
        Case{"LeadingSpaceKeepsSmallFirstLetter", " color=red&Color=blue", Url(),
             Label("color") + "red\r\n" + Label("Color") + "blue\r\n", R"("red","blue")"},
        Case{"SameLabelAfterAnotherStartsNewField", "a=1&b=2&a=3", Url(),
             Label("A") + "1\r\n" + Label("B") + "2\r\n" + Label("A") + "3\r\n", R"("1","2","3")"},
        Case{"EscapesDecodedOnce", "a=%41%2b%2B%2541+x", Url(), Label("A") + "A++%41 x\r\n",
             R"("A++%41 x")"},
        Case{"EncodedLineBreakStaysInsideField", "a=a%0D%0Ab&b=c", Url(),
             Label("A") + "a\r\nb\r\n" + Label("B") + "c\r\n", "\"a\r\nb\",\"c\""},
        Case{"LeadingAmpersandAndLineBreaksInEncodedText", "&item=Gar\r\nden&ci\r\n\r\nty=X", Url(),
             Label("Item") + "Garden\r\n" + Label("City") + "X\r\n", R"("Garden","X")"},
        Case{"LineModeKeepsPlusAndEscapes", "a=x+y%20z\r\nb=last", Lines(),
             Label("A") + "x+y%20z\r\n" + Label("B") + "last", R"("x+y%20z","last")"},
        Case{"LineModeSpacesBeforeLineEndStayInListing", "a=  x  \r\n", Lines(),
             Label("A") + "x  \r\n", R"("x  ")"},
        Case{"TabDroppedOnlyWhenFirst", "a=\tx&b= \ty", Url(),
             Label("A") + "x\r\n" + Label("B") + "\ty\r\n", "\"x\",\"\ty\""},
        Case{"DoubleQuoteTypedOrEncodedBecomesApostrophe", "a=say \"hi\"&b=50%25+off,+%22gift%22+wrap&c=%22",
             Url(), Label("A") + "say 'hi'\r\n" + Label("B") + "50% off, 'gift' wrap\r\n" + Label("C") + "'\r\n",
             R"("say 'hi'","50% off, 'gift' wrap","'")"},
        Case{"DateFieldComesFirstAndStandsAlone", "date=yesterday", WithDate(Url()),
             Label("Date") + "16/12/2026\r\n" + Label("Date") + "yesterday\r\n",
             R"("16/12/2026","yesterday")"},
        Case{"ExclamationLineBreaksJoinedAway", "a=lo!\r\n ng!\r\ner", Url(), Label("A") + "longer\r\n",
             R"("longer")"},
        Case{"PieceWithoutLabelEndIsSkippedAndKeepsPreviousLabel", "a=1&junk&&a=2", Url(),
             Label("A") + "1 ; 2\r\n", R"("1 ; 2")"},
        // Lines without a label end go on with the value of the field above them.
        Case{"ContinuationLinesJoinTheValue",
             "name=Peter Brown\r\naddress=12 Oak Street\r\nApartment 4B\r\nSpringfield, IL 62704\r\n"
             "delivery=standard\r\n",
             Lines(),
             Label("Name") + "Peter Brown\r\n" + Label("Address") + "12 Oak Street\r\n" + Under("Apartment 4B\r\n") +
                 Under("Springfield, IL 62704\r\n") + Label("Delivery") + "standard\r\n",
             "\"Peter Brown\",\"12 Oak Street\r\nApartment 4B\r\nSpringfield, IL 62704\",\"standard\""},
        Case{"EmptyValueTakesFirstContinuationLineAndKeepsInnerEmptyLines",
             "Message:\r\n\r\nHello,\r\n\r\n\r\n  please call.  \r\n\r\n", LabelEnd(Lines(), ":"),
             Label("Message") + "Hello,\r\n\r\n\r\n" + Under("please call.\r\n"),
             "\"Hello,\r\n\r\n\r\nplease call.\""},
        Case{"LinesBeforeFirstLabelSkippedEmptyLinesBeforeNextLabelDropped",
             "\r\nDear team,\r\n\r\na=1\r\nwrapped text\r\n\r\n\r\nb=2\r\n", Lines(),
             Label("A") + "1\r\n" + Under("wrapped text\r\n") + Label("B") + "2\r\n",
             "\"1\r\nwrapped text\",\"2\""},
        Case{"ContinuationThenSameLabelJoinsTheField", "color=red\r\nlight\r\ncolor=blue\r\ntail", Lines(),
             Label("Color") + "red\r\n" + Under("light ; blue\r\n") + Under("tail"),
             "\"red\r\nlight ; blue\r\ntail\""},
        Case{"DateLineIsNoFieldToContinue", "intro\r\na=1", WithDate(Lines()),
             Label("Date") + "16/12/2026\r\n" + Label("A") + "1", R"("16/12/2026","1")"},
        Case{"ExclamationAtLineEndStaysInLineMode", "comments=Great service, thanks!\r\n rating=5\r\n", Lines(),
             Label("Comments") + "Great service, thanks!\r\n" + Label("rating") + "5\r\n",
             R"("Great service, thanks!","5")"},
        // A signature separator ends the response; nothing after it is parsed.
        Case{"SignatureSeparatorEndsLineResponse", "a=1\r\nmore\r\n-- \r\nJohn Smith\r\nphone=555\r\n", Lines(),
             Label("A") + "1\r\n" + Under("more\r\n"), "\"1\r\nmore\""},
        Case{"SignatureSeparatorEndsUrlResponse", "a=1&b=2\r\n--\r\nc=3", Url(),
             Label("A") + "1\r\n" + Label("B") + "2\r\n", R"("1","2")"},
        Case{"DashesThatAreNoSeparator", "a=x -- y\r\n---\r\n --\r\n--x\r\nb=2", Lines(),
             Label("A") + "x -- y\r\n" + Under("---\r\n") + Under("--\r\n") + Under("--x\r\n") + Label("B") + "2",
             "\"x -- y\r\n---\r\n--\r\n--x\",\"2\""},
        Case{"HandSelectionParsedOnOverEmptyLine", "a=1\r\n\r\nSent from my phone", Url(),
             Label("A") + "1Sent from my phone\r\n", R"("1Sent from my phone")"},
        // Escapes decode only with two hexadecimal digits, and never to a control character.
        Case{"PercentWithoutTwoHexDigitsStays", "a=%&b=%zz&c=100%&d=%4G!&e=%7&f=%2&g=%%41", Url(),
             Label("A") + "%\r\n" + Label("B") + "%zz\r\n" + Label("C") + "100%\r\n" + Label("D") + "%4G!\r\n" +
                 Label("E") + "%7\r\n" + Label("F") + "%2\r\n" + Label("G") + "%A\r\n",
             R"("%","%zz","100%","%4G!","%7","%2","%A")"},
        Case{"ControlCharacterEscapesStay", "a=%00x%01%1F%7f&b=x%09y%0d%0Az", Url(),
             Label("A") + "%00x%01%1F%7f\r\n" + Label("B") + "x\ty\r\nz\r\n", "\"%00x%01%1F%7f\",\"x\ty\r\nz\""},
        Case{"ValueBeginsAfterEncodedLineBreaks", "a=1&b=%0D%0A+%0A%0D%0Ax", Url(),
             Label("A") + "1\r\n" + Label("B") + "x\r\n", R"("1","x")"},
        // Decoded bytes that are no UTF-8 are read as windows-1252.
        Case{"SingleByteEscapesBecomeUtf8", "name=Ren%E9&city=K%C3%B6ln&price=%8020+%81&%E9t%E9=%C3", Url(),
             Label("Name") + "Ren\xC3\xA9\r\n" + Label("City") + "K\xC3\xB6ln\r\n" + Label("Price") +
                 "\xE2\x82\xAC" "20 \xEF\xBF\xBD\r\n" + "\xC3\xA9t\xC3\xA9" + std::string(17, ' ') + "\xC3\x83\r\n",
             "\"Ren\xC3\xA9\",\"K\xC3\xB6ln\",\"\xE2\x82\xAC" "20 \xEF\xBF\xBD\",\"\xC3\x83\""},
        Case{"LineModeLeavesBytesAsTheyAre", "a=Ren\xE9 %E9", Lines(), Label("A") + "Ren\xE9 %E9",
             "\"Ren\xE9 %E9\""},
        Case{"PercentWithoutNumberStays", "a=%&b=%00x&c=%zz&d=100%", Url(),
             Label("A") + "%\r\n" + Label("B") + "%00x\r\n" + Label("C") + "%zz\r\n" + Label("D") +
                 "100%\r\n",
             R"("%","%00x","%zz","100%")"},
        Case{"LoneEncodedLineFeedLeavesValueWhole", "a=x%0A&a=y", Url(),
             Label("A") + "x\n ; y\r\n", R"("x ; y")"},
        Case{"EmptyFillerMatchesNothing", "a=b+c", Url(""), Label("A") + "b+c\r\n", R"("b+c")"},
        Case{"LongerFillerBlanksNewOccurrences", "a=x++ y", Url("+ "), Label("A") + "x   y\r\n",
             R"("x   y")"},
        // A LabelEnd or Filler outside ASCII is one character, whatever its bytes.
        Case{"NonAsciiLabelEnd", "name \xC2\xB7 Ana\r\ncity \xC2\xB7 K\xC3\xB6ln\r\n", LabelEnd(Lines(), "\xC2\xB7"),
             Label("Name") + "Ana\r\n" + Label("City") + "K\xC3\xB6ln\r\n", "\"Ana\",\"K\xC3\xB6ln\""},
        Case{"NonAsciiLabelEndInUrlText", "a\xC3\xA9x+y&b\xC3\xA9%C3%A9", LabelEnd(Url(), "\xC3\xA9"),
             Label("A") + "x y\r\n" + Label("B") + "\xC3\xA9\r\n", "\"x y\",\"\xC3\xA9\""},
        Case{"NonAsciiFillerBecomesOneSpace", "a=x\xC2\xB7y\xC2\xB7\xC2\xB7z&b=1+2", Url("\xC2\xB7"),
             Label("A") + "x y  z\r\n" + Label("B") + "1+2\r\n", R"("x y  z","1+2")"},
        Case{"LineFeedAsEndTagIsOnePairPerLine", "a=1\r\nb=2\r\n", Tag("\n"),
             Label("A") + "1\r\n" + Label("B") + "2\r\n", R"("1","2")"},
        Case{"OtherEndTagAddsNoLineBreaks", "a=1;b=2", Tag(";"), Label("A") + "1" + Label("B") + "2",
             R"("1","2")"},
        Case{"LongerEndTagLeavesItsTail", "a=1&&b=2", Tag("&&"), Label("A") + "1" + Label("&b") + "2",
             R"("1","2")"},
        Case{"NulBytesNeverReachTheResults", std::string("a=x\0y", 5), Url(), Label("A") + "xy\r\n",
             R"("xy")"},
        // Faults found with real browsers, real mail and random responses.
        Case{"BareDashesFollowedByAFieldAreALineOfTheValue",  // a Firefox text/plain textarea
             "form_id=order-7\r\naddress=12 Oak Street\r\nApartment 4B\r\n--\r\nSpringfield, IL 62704\r\n"
             "email=zoe@example.com\r\n",
             Lines(),
             Label("Form_id") + "order-7\r\n" + Label("Address") + "12 Oak Street\r\n" + Under("Apartment 4B\r\n") +
                 Under("--\r\n") + Under("Springfield, IL 62704\r\n") + Label("Email") + "zoe@example.com\r\n",
             "\"order-7\",\"12 Oak Street\r\nApartment 4B\r\n--\r\nSpringfield, IL 62704\",\"zoe@example.com\""},
        Case{"BareDashesWithNoFieldAfterThemEndTheResponse", "a=1\r\n--\r\nJohn Smith\r\n555 1234\r\n", Lines(),
             Label("A") + "1\r\n", R"("1")"},
        Case{"SignatureSeparatorEndsWhateverFollows", "a=1\r\n-- \r\nphone=555\r\n", Lines(), Label("A") + "1\r\n",
             R"("1")"},
        Case{"EscapedSingleBytesBesideUtf8", "a=caf\xC3\xA9+%E9t%E9&b=%C3%A9%E9%C3", Url(),
             Label("A") + "caf\xC3\xA9 \xC3\xA9t\xC3\xA9\r\n" + Label("B") + "\xC3\xA9\xC3\xA9\xC3\x83\r\n",
             "\"caf\xC3\xA9 \xC3\xA9t\xC3\xA9\",\"\xC3\xA9\xC3\xA9\xC3\x83\""},
        Case{"ByteOrderMarkIsNoPartOfTheFirstLabel", "\xEF\xBB\xBF" "a=1\r\na=2\r\n", Lines(), Label("A") + "1 ; 2\r\n",
             R"("1 ; 2")"},
        Case{"OneCharacterEndTagOfTwoBytesGoesWhole", "a=1\xC2\xA7" "a=2", Tag("\xC2\xA7"), Label("A") + "1 ; 2",
             R"("1 ; 2")"},
        Case{"LabelsArePaddedByCharacters", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9=x&"
             "\xC3\x89t\xC3\xA9=y",
             Url(),
             "A\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(9, ' ') + "x\r\n" +
                 "\xC3\x89t\xC3\xA9" + std::string(17, ' ') + "y\r\n",
             R"("x","y")"},
        Case{"LabelsAreCutByCharacters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz=1", Url(),
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
             "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x1\r\n",
             R"("1")"},
        Case{"EmptyValueJoinedToTheFieldBeforeTakesItsContinuation", "m=1\r\nm=\r\ny\r\n", Lines(),
             Label("M") + "1 ; y\r\n", R"("1 ; y")"},
        Case{"LabelEndThatIsNoUtf8CuttingACharacterIsMended", "x\xC3\xA9y\r\n", LabelEnd(Lines(), "\xA9"),
             "X\xC3\x83" + std::string(18, ' ') + "y\r\n", R"("y")"}),
    [](const ::testing::TestParamInfo<Case>& test) { return test.param.name; });

struct FailureCase {
    const char* name;
    std::string selection;
    ParseSettings settings;
    ParseFailure failure;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }


class ParseFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailures, StopWithEmptyRecord)
{
    const FailureCase& c = GetParam();
    const ParseOutcome out = ParseSelection(c.selection, c.settings, "today");
    EXPECT_EQ(out.failure, c.failure);
    EXPECT_TRUE(out.record.empty());
    EXPECT_TRUE(out.listing.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Parser, ParseFailures,
    ::testing::Values(
        FailureCase{"SpacesOnly", "   ", Url(), ParseFailure::SelectionBlank},
        FailureCase{"EmptySelection", "", Url(), ParseFailure::SelectionBlank},
        FailureCase{"OnlyExclamationLineBreaks", "!\r\n!\r\n ", Url(), ParseFailure::NothingToParse},
        FailureCase{"EndTagAlone", "&", Url(), ParseFailure::NothingToParse},
        FailureCase{"NoLabelEndAnywhere", "Dear sir,\r\nthank you.\r\n", Lines(),
                    ParseFailure::NothingToParse},
        FailureCase{"OnlyExclamationLinesInLineMode", "!\r\n!\r\n ", Lines(), ParseFailure::NothingToParse},
        FailureCase{"SignatureFirst", "-- \r\nname=x\r\n", Lines(), ParseFailure::NothingToParse},
        FailureCase{"LabelEndOnlyAfterSignature", "Hello\r\n--\r\nname=x", Url(), ParseFailure::NothingToParse},
        FailureCase{"LabelEndTooLong", "a=1", [] {
                        ParseSettings s = Lines();
                        s.LabelEnd = "ab";
                        return s;
                    }(),
                    ParseFailure::LabelEndTooLong},
        FailureCase{"LabelEndTwoNonAsciiCharacters", "a\xC3\xA9\xC3\xA9" "1", LabelEnd(Lines(), "\xC3\xA9\xC3\xA9"),
                    ParseFailure::LabelEndTooLong}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return test.param.name; });

TEST(ParserMessages, ExactTextsAndStyles)
{
    EXPECT_EQ(FailureMessage(ParseFailure::SelectionBlank),
              "Please highlight the email response section (without the header).  This task can be "
              "automated if you specify the First Field Label in the Setup.  Please read the online help.");
    EXPECT_EQ(FailureSeverity(ParseFailure::SelectionBlank), Severity::Warning);
    EXPECT_EQ(FailureMessage(ParseFailure::NothingToParse),
              "Please specify the settings and select/highlight the mailto response text from your "
              "incoming email.");
    EXPECT_EQ(FailureSeverity(ParseFailure::NothingToParse), Severity::Notice);
    EXPECT_EQ(FailureMessage(ParseFailure::LabelEndTooLong), "Label End must be one single character.");
    EXPECT_TRUE(FailureMessage(ParseFailure::LabelEndMissing).empty());
}

TEST(ParserSettings, EmptyEndTagBecomesLineEndEvenWhenTheRunStops)
{
    ParseSettings s = Lines();
    s.LabelEnd = "==";
    const ParseOutcome out = ParseSelection("a==1", s, "");
    EXPECT_EQ(out.failure, ParseFailure::LabelEndTooLong);
    EXPECT_EQ(out.settings.EndTag, "\r\n");
}

TEST(ParserSettings, EmptyLabelEndIsAskedForAndKept)
{
    ParseSettings s = Url();
    s.LabelEnd = "";
    int asked = 0;
    const ParseOutcome out = ParseSelection("a:1&b:2", s, "", [&] {
        ++asked;
        return std::string("  :  ");
    });
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(out.settings.LabelEnd, ":");
    EXPECT_EQ(out.record, R"("1","2")");

    const ParseOutcome cancelled = ParseSelection("a:1", s, "", [] { return std::string(); });
    EXPECT_EQ(cancelled.failure, ParseFailure::LabelEndMissing);
    EXPECT_TRUE(cancelled.settings.LabelEnd.empty());
}

// What "delete, then search again from the start" gives, done the slow way.
std::string DeleteNaively(std::string text, std::string_view pattern)
{
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
        text.erase(at, pattern.size());
    return text;
}

std::string BlankNaively(std::string text, std::string_view filler)
{
    const std::size_t first = FirstCharLength(filler);
    for (auto at = text.find(filler); at != std::string::npos; at = text.find(filler))
        text.replace(at, first, " ");
    return text;
}

TEST(ParserCleanup, OnePassMatchesSearchingAgainFromTheStart)
{
    std::mt19937 rng(7);
    const std::string alphabet = "!\r\n a+";
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 24, ' ');
        for (char& c : text)
            c = alphabet[rng() % alphabet.size()];
        for (std::string_view pattern : {"!\r\n ", "!\r\n"}) {
            std::string fast = text;
            detail::DeleteRepeatedly(fast, pattern);
            ASSERT_EQ(fast, DeleteNaively(text, pattern)) << "pattern size " << pattern.size();
        }
        for (std::string_view filler : {"+", "a+", "+ ", "++", "a a"}) {
            std::string fast = text;
            detail::BlankFillers(fast.data(), fast.size(), filler);
            ASSERT_EQ(fast, BlankNaively(text, filler)) << "filler '" << filler << "'";
        }
    }
}

// A Filler whose first character takes several bytes shortens the text; what a change leaves may
// complete another occurrence, before or after it.
TEST(ParserCleanup, MultiByteFillerMatchesSearchingAgainFromTheStart)
{
    std::mt19937 rng(5);
    const std::string_view pieces[] = {"\xC2\xB7", "\xC2", "\xB7", " ", "a", "+"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t i = rng() % 16; i > 0; --i)
            text += pieces[rng() % std::size(pieces)];
        for (std::string_view filler : {"\xC2\xB7", "\xC2\xB7 ", "\xC2\xB7\xC2\xB7", "\xC2\xB7 a", "\xE2\x82\xAC+"}) {
            std::string fast = text;
            fast.resize(detail::BlankFillers(fast.data(), fast.size(), filler));
            ASSERT_EQ(fast, BlankNaively(text, filler)) << "filler '" << filler << "' text '" << text << "'";
        }
    }
}

// The three URL steps done the slow way, straight from their rules.
std::string DecodeNaively(std::string piece, std::string_view filler)
{
    for (auto cr = piece.find('\r'); cr != std::string::npos; cr = piece.find('\r'))
        piece.erase(cr, 2);
    if (!filler.empty() && filler[0] != ' ')
        piece = BlankNaively(piece, filler);
    for (std::size_t q = piece.find('%'); q != std::string::npos; q = piece.find('%', q + 1)) {
        const std::string two = piece.substr(q + 1, 2);
        if (two.size() != 2 || !std::isxdigit(static_cast<unsigned char>(two[0])) ||
            !std::isxdigit(static_cast<unsigned char>(two[1])))
            continue;
        const int value = std::stoi(two, nullptr, 16);
        if (std::iscntrl(value) && value != '\t' && value != '\n' && value != '\r')
            continue;
        piece.replace(q, 3, 1, value == '"' ? '\'' : static_cast<char>(value));
    }
    return piece;
}

TEST(ParserCleanup, UrlPieceDecodingMatchesItsRules)
{
    std::mt19937 rng(11);
    const std::string alphabet = "%%%+0a1F9gG27\" \r\n=x";
    std::string scratch;
    for (int round = 0; round < 20000; ++round) {
        std::string piece(rng() % 40, ' ');
        for (char& c : piece)
            c = alphabet[rng() % alphabet.size()];
        for (std::string_view filler : {"+", "", "a", "%", "+%"}) {
            ASSERT_EQ(detail::DecodeUrlPiece(piece, filler, scratch), DecodeNaively(piece, filler))
                << "piece '" << piece << "' filler '" << filler << "'";
        }
    }
}

}  // namespace

namespace {

struct Outputs {
    ParseFailure failure;
    std::string listing, record;
};

Outputs ParseWithChunks(std::string_view text, ParseSettings settings, std::size_t chunkSize, bool keepListing)
{
    Outputs out;
    TextOut listing = keepListing ? TextOut(out.listing) : TextOut();
    TextOut record(out.record);
    out.failure = detail::ParseSelectionTo(text, settings, "12/16/2026", {}, listing, record, chunkSize);
    return out;
}

}  // namespace

TEST(ParserStretches, ParsingInStretchesGivesWhatOnePassGives)
{
    // Repeated labels are common, so that many stretches begin with a field that joins the one
    // before, and lines without a label, so that values go on across the borders; stretches as
    // short as one byte put every boundary to the test.
    std::mt19937 rng(11);
    const std::string_view parts[] = {"a=", "b=", "A =", "a=x", "=", "&", "&&", "\r\n", "\n", "%4", "1", "+",
                                      " ", "\t", "!", "q", "\"", "ab=c", "\r\n\r\n", "\r\nmore", "\r\n-- \r\n",
                                      "%E9", "%0A", "%22", std::string_view("\0", 1), "!\r\n ", "'", std::string_view("\r\0\n", 3)};
    for (int round = 0; round < 1000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < count; ++i)
            text += parts[rng() % std::size(parts)];
        // Long texts holding a quote, a NUL or a "!" are cleaned up a stretch at a time.
        for (ParseSettings settings : {Url(), Lines(), Tag(";"), Tag("x"), Tag("'"), Tag("\"")}) {
            settings.DateOption = round % 2;
            const bool keepListing = round % 3 != 0;
            const Outputs whole = ParseWithChunks(text, settings, 0, keepListing);
            for (std::size_t chunk : {1, 2, 3, 7}) {
                const Outputs cut = ParseWithChunks(text, settings, chunk, keepListing);
                ASSERT_EQ(cut.failure, whole.failure);
                ASSERT_EQ(cut.listing, whole.listing) << "text '" << text << "' stretch " << chunk;
                ASSERT_EQ(cut.record, whole.record) << "text '" << text << "' stretch " << chunk;
            }
        }
    }
}

namespace {

// What loading the bytes whole makes of them, as the stream parse is to take them.
std::string LoadedText(std::string_view bytes, bool toUtf8)
{
    std::string text(WithoutByteOrderMark(bytes));
    if (toUtf8 && !IsValidUtf8(text))
        text = Windows1252ToUtf8(text);
    return NormalizeLineBreaks(std::move(text));
}

Outputs ParseStream(std::string_view bytes, bool toUtf8, ParseSettings settings, std::size_t chunkSize, bool* streamed)
{
    Outputs out;
    TextOut listing(out.listing);
    TextOut record(out.record);
    StringSource source(bytes);
    const StreamOutcome outcome = detail::ParseStreamTo(source, toUtf8, settings, "12/16/2026", listing, record, chunkSize);
    *streamed = outcome.streamed;
    out.failure = outcome.failure;
    if (out.failure != ParseFailure::None) {  // nothing written when the run stops
        out.listing.clear();
        out.record.clear();
    }
    return out;
}

// A source that fails once it has given some bytes: in every reading, or (secondOnly) only in the
// reading that parses, as when a file shrinks after it was first read.
class FailingSource : public TextSource {
public:
    FailingSource(std::string_view text, std::size_t failAt, bool secondOnly = false)
        : text_(text), failAt_(failAt), secondOnly_(secondOnly)
    {
    }
    std::unique_ptr<TextSource> Another() const override
    {
        if (secondOnly_)
            return std::make_unique<StringSource>(text_);
        return std::make_unique<FailingSource>(text_, failAt_);
    }
    std::uint64_t SizeNow() const override { return text_.size(); }
    void Rewind() override { at_ = 0; }
    std::size_t Read(char* into, std::size_t max) override
    {
        if (at_ >= failAt_) {
            status_ = Status::FromErrno(EIO);
            return 0;
        }
        const std::size_t n = std::min({max, text_.size() - at_, failAt_ - at_});
        text_.copy(into, n, at_);
        at_ += n;
        return n;
    }
    const Status& status() const override { return status_; }

private:
    std::string_view text_;
    std::size_t failAt_;
    bool secondOnly_ = false;
    std::size_t at_ = 0;
    Status status_;
};

}  // namespace

TEST(ParserStream, ReadingABlockAtATimeGivesWhatLoadingWholeGives)
{
    // Raw bytes as files hold them: LF, CR LF and lone CR line ends, signature lines of each kind,
    // windows-1252 bytes and UTF-8 characters that blocks of a few bytes cut in two.
    std::mt19937 rng(12);
    const std::string_view parts[] = {"a=", "b=", "A =", "a=x", "=", "&", "&&", "\r\n", "\n", "\r", "%4", "1", "+",
                                      " ", "!", "q", "\"", "ab=c", "\n\n", "\nmore", "\n-- \n", "\r--\r", "\r\n--",
                                      "-", "--", "%E9", "\xC3\xA9", "\xE9", "\xE2\x82\xAC", std::string_view("\0", 1),
                                      "!\n ", "!\r\n", "'", "   ", "\xEF\xBB\xBF", "\n--\nb=1"};
    for (int round = 0; round < 600; ++round) {
        std::string bytes;
        const int count = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < count; ++i)
            bytes += parts[rng() % std::size(parts)];
        const bool toUtf8 = round % 4 != 0;
        const std::string text = LoadedText(bytes, toUtf8);
        for (ParseSettings settings : {Url(), Lines(), Tag(";"), Tag("x"), Tag("'"), Tag("\r\n")}) {
            settings.DateOption = round % 2;
            // A text read whole by the program is a chosen one: URL-encoded, it is cut at its end
            // (an empty line) before it is parsed, as ResponseToParse cuts it.
            std::string_view response = text;
            const ResponseEndRules chosen = ResponseEndRulesFor(settings, true);
            if (chosen.endAtEmptyLine)
                response = response.substr(0, FindResponseEnd(WithoutByteOrderMark(response), chosen) +
                                                  (response.size() - WithoutByteOrderMark(response).size()));
            const Outputs whole = ParseWithChunks(response, settings, 0, true);
            for (std::size_t chunk : {1, 2, 7, 64}) {
                bool streamed = false;
                const Outputs cut = ParseStream(bytes, toUtf8, settings, chunk, &streamed);
                ASSERT_TRUE(streamed);
                ASSERT_EQ(cut.failure, whole.failure) << "bytes '" << bytes << "' stretch " << chunk;
                ASSERT_EQ(cut.listing, whole.listing) << "bytes '" << bytes << "' stretch " << chunk;
                ASSERT_EQ(cut.record, whole.record) << "bytes '" << bytes << "' stretch " << chunk;
            }
        }
    }
}

TEST(ParserStream, SettingsTheRawBytesCannotBeCutByAreLeftToTheWholeText)
{
    struct Case {
        const char* name;
        ParseSettings settings;
        bool streamed;
    };
    ParseSettings quoteLabelEnd = Url();
    quoteLabelEnd.LabelEnd = "\"";
    ParseSettings bangLabelEnd = Url();
    bangLabelEnd.LabelEnd = "!";
    ParseSettings askLabelEnd = Url();
    askLabelEnd.LabelEnd = "";
    ParseSettings wideLabelEnd = Url();
    wideLabelEnd.LabelEnd = "\xC3\xA9";
    const Case cases[] = {
        {"URL-encoded", Url(), true},
        {"lines", Lines(), true},
        {"EndTag of two characters", Tag("&&"), false},
        {"EndTag a quote, which the clean-up changes", Tag("\""), false},
        {"EndTag not ASCII", Tag("\xC3\xA9"), false},
        {"LabelEnd a quote", quoteLabelEnd, false},
        {"LabelEnd a \"!\", which the clean-up may remove", bangLabelEnd, false},
        {"LabelEnd to be asked for", askLabelEnd, false},
        {"LabelEnd not ASCII", wideLabelEnd, false},
    };
    for (const Case& c : cases) {
        bool streamed = false;
        const Outputs out = ParseStream("a=1&b=2\r\n", true, c.settings, 4, &streamed);
        EXPECT_EQ(streamed, c.streamed) << c.name;
        if (!c.streamed) {
            EXPECT_EQ(out.listing, "") << c.name;
        }
    }
}

TEST(ParserStream, AReadThatFailsIsReportedWhenItComes)
{
    const std::string bytes = "a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8";
    for (const bool secondOnly : {false, true}) {
        for (std::size_t failAt : {std::size_t(0), std::size_t(5), std::size_t(20)}) {
            FailingSource source(bytes, failAt, secondOnly);
            std::string listing, record;
            TextOut listingOut(listing), recordOut(record);
            ParseSettings settings = Url();
            const StreamOutcome outcome = detail::ParseStreamTo(source, true, settings, "", listingOut, recordOut, 4);
            EXPECT_TRUE(outcome.streamed);
            EXPECT_EQ(outcome.status.code(), EIO) << failAt << " " << secondOnly;
            if (!secondOnly) {
                EXPECT_EQ(listing, "") << failAt;  // the first reading fails before anything is parsed
            }
        }
    }
}

TEST(ParserResponseEnd, SignatureSeparatorAndEmptyLine)
{
    struct EndCase {
        const char* text;
        ResponseEndRules rules;
        std::size_t end;
    };
    const std::size_t none = std::string_view::npos;  // the end of the text
    const ResponseEndRules other{false, "=", false};  // EndTag neither a line break nor "&"
    const ResponseEndRules lines{true, "=", false};
    const ResponseEndRules chosenUrl{false, "=", true};
    const EndCase cases[] = {
        {"a=1\r\n-- \r\nJohn", other, 5},
        {"a=1\r\n--\r\nJohn", other, 5},
        {"a=1\r\n--", other, 5},
        {"a=1\r\n-- ", other, 5},
        {"a=1\n-- \nJohn", other, 4},  // lines ended by LF alone
        {"a=1\r-- \rJohn", other, 4},  // or by CR alone
        {"-- \r\na=1", other, 0},      // the start is the start of a line
        {"a=1 --\r\n---\r\n --\r\n--  \r\n--x\r\n-- x", other, none},
        {"a=1&b=2\r\n\r\nSent from my phone", chosenUrl, 9},
        {"a=1&b=2\r\n\r\nSent from my phone", other, none},
        {"a=1&b=2\r\n \r\nx", chosenUrl, none},  // a line of a space is not empty
        {"a=1&b=2\r\n", chosenUrl, none},        // nor is the end of the text
        {"a=1&b=2\r\r\rx", chosenUrl, 8},       // two CRs alone: an empty line
        {"a=1\r\n-- \r\n\r\n", chosenUrl, 5},
        {"a=1\r\n\r\n-- \r\n", chosenUrl, 5},
        {"\r\nHello\r\n\r\na=1&b=2\r\n\r\nSent", chosenUrl, 20},  // empty lines before the first field stay
        {"\r\nHello\r\n\r\nSent", ResponseEndRules{false, "", true}, 9},  // no LabelEnd: any line starts it
        {"", chosenUrl, none},
        // One pair per line: a bare "--" followed by a field line is a line of the value above it.
        {"a=1\r\n--\r\nmore\r\nb=2\r\n", lines, none},
        {"a=1\r\n--\r\nJohn Smith\r\n", lines, 5},
        {"a=1\r\n--\r\nx\r\n-- \r\nb=2", lines, 5},    // the field after "-- " is no longer the response's
        {"a=1\r\n--\r\nb=2\r\n--\r\nJohn", lines, 14},
        {"a=1\r\n-- \r\nb=2", lines, 5},
        {"a=1\r\n--\r\n--\r\nb=2", lines, none},
        {"a=1\r\n--\r\nb=2", ResponseEndRules{true, "", false}, 5},  // LabelEnd still to be asked for
    };
    for (const EndCase& c : cases) {
        const std::string_view text = c.text;
        const std::size_t want = c.end == none ? text.size() : c.end;
        EXPECT_EQ(FindResponseEnd(text, c.rules), want) << "'" << c.text << "'";
        // Fed a byte at a time, the same.
        ResponseEndScanner scanner(c.rules);
        for (const char b : text)
            scanner.Feed(std::string_view(&b, 1));
        EXPECT_EQ(scanner.Finish(), want) << "'" << c.text << "' a byte at a time";
    }
}

TEST(ParserUrlPiece, TheOnePassDecodingGivesWhatTheStepsGive)
{
    // A piece holding a CR takes the steps one after the other (line breaks, Filler, escapes);
    // one without takes the one pass, which copies up to sixteen bytes at a time between escapes.
    // A CR and the byte after it appended at the end go first, leaving the piece as it was.
    std::mt19937 rng(44);
    const std::string_view parts[] = {"+", "%", "%4", "%41", "%2", "%22", "%0A", "%00", "%7F", "%e9", "%C3%A9",
                                      "a", "Z", " ", "\xC3\xA9", "0123456789abcdef", "%%41", "++++++++", "&"};
    std::string fast, steps;
    for (int round = 0; round < 3000; ++round) {
        std::string piece;
        const int count = static_cast<int>(rng() % 24);
        for (int i = 0; i < count; ++i)
            piece += parts[rng() % std::size(parts)];
        for (const std::string_view filler : {"+", "", "z", "a", "%", "4"}) {
            const std::string withBreak = piece + "\rZ";
            ASSERT_EQ(detail::DecodeUrlPiece(piece, filler, fast), detail::DecodeUrlPiece(withBreak, filler, steps))
                << "piece '" << piece << "' filler '" << filler << "'";
        }
    }
}
