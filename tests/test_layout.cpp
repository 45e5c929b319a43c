// SPDX-License-Identifier: GPL-3.0-or-later
// The layout recogniser on inputs the notification table (tests/layout) does not build: text as a
// person types it, and hostile input, which must end soon, in bounded memory, with sound fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/layout.h"
#include "parse/parser.h"

namespace kestrune {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields Read(const std::string& text, const std::string& html = {}, Layout pinned = Layout::Auto)
{
    const auto read = ReadLayout({text, text, html, false}, ParseSettings{}, pinned);
    Fields out;
    if (read)
        for (const LayoutField& f : read->fields)
            out.emplace_back(f.label, f.value);
    return out;
}

TEST(Layout, TextLayouts)
{
    const struct {
        const char* text;
        Fields fields;
    } cases[] = {
        // A colon ends a label only before a blank: times and links stay whole; "=" stays in a value.
        {"Time: 19:30\r\nLink: https://x.example/?a=1&b=2\r\n", {{"Time", "19:30"}, {"Link", "https://x.example/?a=1&b=2"}}},
        // A label repeated at once is one field, as the parser merges it.
        {"Colour: red\r\nColour: blue\r\nSize: L\r\n", {{"Colour", "red ; blue"}, {"Size", "L"}}},
        // A text area's lines stay; the footer after the last field's paragraph goes.
        {"Name: Ann\r\nNote: one\r\ntwo\r\n\r\nSent from my phone\r\n", {{"Name", "Ann"}, {"Note", "one\ntwo"}}},
        // A field shown as empty is an empty value.
        {"Name: Ann\r\nPhone:\r\nCity: Bern\r\n", {{"Name", "Ann"}, {"Phone", ""}, {"City", "Bern"}}},
        // A signature after "-- " is no field.
        {"Name: Ann\r\nCity: Bern\r\n-- \r\nAnn's Bakery: open 9-5\r\n", {{"Name", "Ann"}, {"City", "Bern"}}},
        // A reply's quote is not the response; one field alone is no form.
        {"Thanks, will do.\r\n> Name: Ann\r\n> City: Bern\r\n", {}},
        {"Subject: hello\r\n", {}},
        // Sentences are no labels.
        {"We open at 9. Call us: 555 0100\r\nOr write. Mail: x@example.com\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.text), c.fields) << c.text;
}

TEST(Layout, PinnedLayoutNeedsOneField)
{
    EXPECT_EQ(Read("Subject: hello\r\n", {}, Layout::LabelColon), (Fields{{"Subject", "hello"}}));
    EXPECT_EQ(LayoutNamed("HTML-Table-Two-Cell"), Layout::HtmlTableTwoCell);
    EXPECT_FALSE(LayoutNamed("tables"));
    EXPECT_EQ(ReadAsText(Layout::HtmlTableTwoCell, 7), "read as an HTML table: 7 fields");
    EXPECT_EQ(ReadAsText(Layout::Json, 1), "read as JSON: 1 field");
}

TEST(Layout, TheFieldsParseBackAsAMailtoBody)
{
    // What the mailto parser takes: "&", "=", "+" and "%" in a value, a text area's line break.
    const std::vector<LayoutField> fields = {{"Name", "a&b=c+d"}, {"Note", "x\ny"}, {"Zoë", "100% \"sure\""}};
    const FieldsOutcome parsed = ParseFields(AsMailtoBody(fields), MailtoBodySettings(ParseSettings{}), "");
    ASSERT_EQ(parsed.fields.size(), 3u);
    EXPECT_EQ(parsed.fields[0].label, "Name");
    EXPECT_EQ(parsed.fields[0].value, "a&b=c+d");
    EXPECT_EQ(parsed.fields[1].value, "x\r\ny");
    EXPECT_EQ(parsed.fields[2].label, "Zoë");
    EXPECT_EQ(parsed.fields[2].value, "100% 'sure'");  // the record's quotes, as for every response
    // A label's "=" would end it early: it is read as a space.
    EXPECT_EQ(ParseFields(AsMailtoBody({{"a=b", "1"}}), MailtoBodySettings(ParseSettings{}), "").fields[0].label, "a b");
}

TEST(Layout, HostileInputEndsWithSoundFields)
{
    // Nesting far past any form's: JSON arrays and HTML elements.
    const std::string deepJson = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + ", \"b\": \"x\"}";
    EXPECT_EQ(Read(deepJson), (Fields{{"a", ""}, {"b", "x"}}));
    std::string deepHtml;
    for (int i = 0; i < 100000; ++i)
        deepHtml += "<div><b>";
    EXPECT_EQ(Read("", deepHtml + "<table><tr><td>Name</td><td>x</td></tr></table>"), Fields{});
    // Many lines that start a header block, and many label lines.
    std::string froms, labels;
    for (int i = 0; i < 200000; ++i) {
        froms += "From: a\r\n";
        labels += "L" + std::to_string(i % 3) + ": v\r\n";
    }
    EXPECT_EQ(Read(froms), Fields{});  // one field, "From", repeated: no form
    EXPECT_EQ(Read(labels).size(), 200000u);
}

}  // namespace
}  // namespace kestrune
