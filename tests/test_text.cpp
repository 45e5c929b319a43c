#include <gtest/gtest.h>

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
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalizeLineBreaks(in), out) << in;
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
    EXPECT_EQ(FindResponseSection(text, "name="), text.find("name="));
    EXPECT_EQ(FindResponseSection(text, "From"), 0u);
    EXPECT_EQ(FindResponseSection(text, "Name="), std::nullopt);   // case counts
    EXPECT_EQ(FindResponseSection(text, " name="), std::nullopt);  // searched with its space
    EXPECT_EQ(FindResponseSection(text, "   "), std::nullopt);     // blank: nothing selected
    EXPECT_EQ(FindResponseSection(text, ""), std::nullopt);
}

TEST(Text, SplitsListsKeepingEmptyEntries)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(SplitList(" a.txt , b.txt,,c,"), (List{"a.txt", "b.txt", "", "c", ""}));
    EXPECT_EQ(SplitList("one"), List{"one"});
    EXPECT_EQ(SplitList(""), List{""});
    EXPECT_EQ(SplitList("\ta ,b"), (List{"\ta", "b"}));  // spaces only
}
