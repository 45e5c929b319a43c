// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "input/section.h"

using namespace kestrune;

TEST(Text, LineBreaksBecomeCrLf)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\r\nb\n\rc", "a\r\n\r\nb\r\n\r\nc"},
        {"\n\n", "\r\n\r\n"},
        {"", ""},
        {std::string("x\0\x1a\n", 4), std::string("x\0\x1a\r\n", 5)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(NormalizeLineBreaks(in), out) << in;
        std::string roomy = in;  // with room to spare, the text grows in its own memory
        roomy.reserve(in.size() * 2 + 16);
        EXPECT_EQ(NormalizeLineBreaks(std::move(roomy)), out) << in;
    }
}

// Converting within the text's own memory gives what converting into a fresh copy gives.
TEST(Text, LineBreaksInPlaceMatchACopy)
{
    std::mt19937 rng(3);
    const char alphabet[] = "\r\nab";
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 20, 'a');
        for (char& c : text)
            c = alphabet[rng() % 4];
        std::string tight;
        tight.reserve(0);
        tight.assign(text);
        tight.shrink_to_fit();
        std::string roomy = text;
        roomy.reserve(text.size() * 2 + 16);
        const std::string expected = NormalizeLineBreaks(std::move(tight));
        ASSERT_EQ(NormalizeLineBreaks(std::move(roomy)), expected) << text;
    }
}

// Only ASCII letters compare without regard to case: bytes of UTF-8 sequences never match a
// letter, nor each other's case, whatever the locale.
TEST(Text, AsciiCaseLeavesEveryOtherByteAlone)
{
    EXPECT_EQ(AsciiLowerCase("Content-TYPE: \xC3\x89t\xC3\xA9 [Z@]"), "content-type: \xC3\x89t\xC3\xA9 [z@]");
    EXPECT_EQ(AsciiUpperCase("utf-8 \xC3\xA9 `{"), "UTF-8 \xC3\xA9 `{");
    struct Case {
        std::string_view text, what;
        bool equal, starts, ends;
        std::size_t found;
    };
    const Case cases[] = {
        {"Boundary", "bOUNDARY", true, true, true, 0},
        {"Section", "sec", false, true, false, 0},
        {"a form response", "RESPONSE", false, false, true, 7},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false, false, std::string_view::npos},
        {"@[", "`{", false, false, false, std::string_view::npos},  // beside the letters, not letters
        {"aaAb", "AB", false, false, true, 2},
        {"x", "xy", false, false, false, std::string_view::npos},
        {"", "", true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.what));
        EXPECT_EQ(EqualNoCase(c.text, c.what), c.equal);
        EXPECT_EQ(StartsWithNoCase(c.text, c.what), c.starts);
        EXPECT_EQ(EndsWithNoCase(c.text, c.what), c.ends);
        EXPECT_EQ(FindNoCase(c.text, c.what), c.found);
        EXPECT_EQ(ContainsNoCase(c.text, c.what), c.found != std::string_view::npos);
    }
    EXPECT_EQ(FindNoCase("Re: re: RE:", "re:", 1), 4u);
    EXPECT_EQ(FindNoCase("Re: re: RE:", "re:", 5), 8u);
    EXPECT_EQ(FindNoCase("Re:", "re:", 4), std::string_view::npos);
}

TEST(Text, TrimsSpacesOnly)
{
    EXPECT_EQ(TrimSpaces("  a b  "), "a b");
    EXPECT_EQ(TrimSpaces("\t a \t"), "\t a \t");
    EXPECT_EQ(TrimSpaces("    "), "");
    EXPECT_EQ(TrimLeadingSpaces("  a  "), "a  ");
}

TEST(ResponseSection, StartsAtFirstExactOccurrence)
{
    const std::string text = "From: x\r\nname=a\r\nname=b\r\n";
    EXPECT_EQ(FindStartField(text, "name="), text.find("name="));
    EXPECT_EQ(FindStartField(text, "From"), 0u);
    EXPECT_EQ(FindStartField(text, "Name="), std::nullopt);   // case counts
    EXPECT_EQ(FindStartField(text, " name="), std::nullopt);  // searched with its space
    EXPECT_EQ(FindStartField(text, "   "), std::nullopt);     // blank: nothing selected
    EXPECT_EQ(FindStartField(text, ""), std::nullopt);
}

TEST(ResponseSection, EndsAtSignatureOrAfterEncodedText)
{
    struct SectionCase {
        const char* name;
        std::string text;
        std::string endTag;
        std::string section;  // what is selected; "-" for nothing
    };
    const std::string header = "From: x\r\nSubject: form\r\n\r\n";
    const SectionCase cases[] = {
        {"UrlEndsAtEmptyLine", header + "item=a&city=b\r\n\r\nSent from my phone\r\n", "&", "item=a&city=b\r\n"},
        {"UrlWrappedEndsAtEmptyLine", header + "item=a&ci\r\nty=b\r\n\r\nBye", "&", "item=a&ci\r\nty=b\r\n"},
        {"UrlEndsAtSignature", header + "item=a\r\n-- \r\nAnn\r\n\r\nx", "&", "item=a\r\n"},
        {"UrlRunsToTheEnd", header + "item=a&city=b", "&", "item=a&city=b"},
        {"LinesRunOverEmptyLines", header + "item=a\r\n\r\nmore\r\n--\r\nAnn", "", "item=a\r\n\r\nmore\r\n"},
        {"OtherTagRunsOverEmptyLines", header + "item=a;\r\n\r\nb=c", ";", "item=a;\r\n\r\nb=c"},
        {"LabelInsideALine", "Re: item=a\r\n\r\nx", "&", "item=a\r\n"},
        {"LabelMissing", header + "city=b", "&", "-"},
    };
    for (const SectionCase& c : cases) {
        ParseSettings settings;
        settings.StartField = "item=";
        settings.EndTag = c.endTag;
        const auto section = FindResponseSection(c.text, settings);
        if (c.section == "-") {
            EXPECT_FALSE(section) << c.name;
            continue;
        }
        ASSERT_TRUE(section) << c.name;
        EXPECT_EQ(section->begin, c.text.find("item="));
        EXPECT_EQ(c.text.substr(section->begin, section->end - section->begin), c.section) << c.name;
    }
    ParseSettings blank;
    blank.StartField = "  ";
    EXPECT_FALSE(FindResponseSection("  item=a", blank));
}

TEST(ResponseSection, LongLabelFoundWhereItAlmostMatchesEverywhere)
{
    // Labels that a naive or Horspool search compares almost whole at every position.
    const std::string text = std::string(200000, 'a') + "b" + std::string(3000, 'a') + "b";
    const std::string labels[] = {std::string(3000, 'a') + "b", "b" + std::string(3000, 'a') + "b"};
    EXPECT_EQ(FindStartField(text, labels[0]), 200000u - 3000u);
    EXPECT_EQ(FindStartField(text, labels[1]), 200000u);
    EXPECT_EQ(FindStartField(text, std::string(3001, 'a') + "c"), std::nullopt);
    EXPECT_EQ(FindStartField("ab", "abc"), std::nullopt);
}

TEST(Text, SplitsListsKeepingEmptyEntries)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(SplitList(" a.txt , b.txt,,c,"), (List{"a.txt", "b.txt", "", "c", ""}));
    EXPECT_EQ(SplitList("one"), List{"one"});
    EXPECT_EQ(SplitList(""), List{""});
    EXPECT_EQ(SplitList("\ta ,b"), (List{"\ta", "b"}));  // spaces only
}

namespace {

// Every code point's UTF-8 form, the way the standard writes it.
std::string EncodeUtf8(char32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

TEST(Utf8, EveryCharacterIsValidAndEveryCutOrSurrogateIsNot)
{
    // Behind ASCII of every length up to eight, so that the character falls at every place of the
    // eight-byte steps.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x3000 ? 1 : 61)) {
        const std::string bytes = EncodeUtf8(c);
        const std::string prefix(c % 9, 'a');
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_FALSE(IsValidUtf8(prefix + bytes + "tail")) << std::hex << c;  // a surrogate
            continue;
        }
        ASSERT_TRUE(IsValidUtf8(prefix + bytes + "tail")) << std::hex << c;
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            ASSERT_FALSE(IsValidUtf8(prefix + bytes.substr(0, cut))) << std::hex << c;
            ASSERT_FALSE(IsValidUtf8(prefix + bytes.substr(0, cut) + "x")) << std::hex << c;
        }
    }
}

TEST(Utf8, MalformedSequencesAreInvalid)
{
    const std::pair<const char*, std::string> cases[] = {
        {"lone continuation byte", "abc\x80"},
        {"overlong two bytes", "\xC0\xAF"},
        {"overlong C1", "\xC1\xBF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead byte", "\xF5\x80\x80\x80"},
        {"FF byte", "12345678\xFF"},
        {"Latin-1 e acute", "Ren\xE9"},
        {"second byte not continuation", "\xE2\x28\xA1"},
        {"third byte not continuation", "\xE2\x82\x28"},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(IsValidUtf8(bytes)) << name;
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8(std::string("a\0b", 3)));
    EXPECT_TRUE(IsValidUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"));
}

TEST(Windows1252, BytesBecomeTheirCharactersInUtf8)
{
    EXPECT_EQ(Windows1252ToUtf8("Ren\xE9 \xFF"), "Ren\xC3\xA9 \xC3\xBF");
    EXPECT_EQ(Windows1252ToUtf8("\x80" "20 \x93quoted\x94 \x85"),
              "\xE2\x82\xAC" "20 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6");
    EXPECT_EQ(Windows1252ToUtf8("\x8A\x9F\xA0"), "\xC5\xA0\xC5\xB8\xC2\xA0");
    // Bytes that code no character there.
    for (const char* undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"})
        EXPECT_EQ(Windows1252ToUtf8(undefined), "\xEF\xBF\xBD");
    EXPECT_EQ(Windows1252ToUtf8(std::string("a\0\r\n\x7F", 5)), std::string("a\0\r\n\x7F", 5));

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = Windows1252ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));

    std::string appended = "kept ";
    AppendWindows1252AsUtf8(appended, "\xE9");
    EXPECT_EQ(appended, "kept \xC3\xA9");
}
