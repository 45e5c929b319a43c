// SPDX-License-Identifier: GPL-3.0-or-later
// Mail as mail programs and form scripts send it: one fixture per shape (written by
// tests/fixtures/mail/make_fixtures.py), the text the loader makes of it and the record it parses
// to; mailboxes; and broken mail.

#include <gtest/gtest.h>

#include "core/text.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/fileio.h"
#include "input/emailtext.h"
#include "input/htmltext.h"
#include "input/mailbox.h"
#include "input/mailmessage.h"
#include "input/mailtext.h"
#include "intake/responsetext.h"
#include "parse/parser.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(KESTRUNE_MAIL_FIXTURES) + "/" + name;
}

std::string ReadFixture(const std::string& name)
{
    FileReadResult read = ReadWholeFile(Fixture(name));
    EXPECT_TRUE(read.ok()) << name;
    return read.bytes;
}

ParseSettings Settings(std::string startField, std::string endTag = "&", std::string labelEnd = "=")
{
    ParseSettings s;
    s.StartField = std::move(startField);
    s.EndTag = std::move(endTag);
    s.LabelEnd = std::move(labelEnd);
    return s;
}

// What kestrune-cli parse and Parse All give for a loaded text: the section from the starting
// label, else the body (see ResponseToParse).
std::string RecordOf(const LoadedEmail& email, const ParseSettings& settings)
{
    const auto response = ResponseToParse(email, settings);
    if (!response)
        return "(no response: " + NoResponseReason(email, settings) + ")";
    const ParseOutcome out = ParseSelection(response->text, settings, "");
    return out.ok() ? out.record : "(failed: " + std::string(FailureMessage(out.failure)) + ")";
}

// Every line break in the text is CR LF, and the text is UTF-8.
void ExpectWellFormed(const std::string& text)
{
    EXPECT_TRUE(IsValidUtf8(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
        } else if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
        }
    }
}

struct MailCase {
    const char* name;
    const char* file;
    ParseSettings settings;
    std::string record;
    std::vector<std::string> shown = {};     // in the body as shown
    std::vector<std::string> notShown = {};  // nowhere in the text
    std::string problem = {};                // a problem naming this, or none at all when empty
    std::vector<std::string> headers = {};   // in the header block as shown
};

void PrintTo(const MailCase& c, std::ostream* os)
{
    *os << c.name;
}

class MailFixtures : public ::testing::TestWithParam<MailCase> {};

TEST_P(MailFixtures, ShowsTheResponsePartAndParsesIt)
{
    const MailCase& c = GetParam();
    const LoadedEmail email = LoadEmailText(ReadFixture(c.file), c.settings.StartField, c.settings.LabelEnd);
    ASSERT_TRUE(email.isMessage);
    ExpectWellFormed(email.text);
    ASSERT_GE(email.bodyStart, 2u);
    EXPECT_EQ(email.text.substr(email.bodyStart - 4, 4), "\r\n\r\n") << "one empty line after the header block";
    const std::string headers = email.text.substr(0, email.bodyStart);
    const std::string body = email.text.substr(email.bodyStart);
    for (const std::string& s : c.shown)
        EXPECT_NE(body.find(s), std::string::npos) << s << "\n---\n" << body;
    for (const std::string& s : c.notShown)
        EXPECT_EQ(email.text.find(s), std::string::npos) << s;
    for (const std::string& s : c.headers)
        EXPECT_NE(headers.find(s), std::string::npos) << s << "\n---\n" << headers;
    if (c.problem.empty()) {
        EXPECT_TRUE(email.problems.empty()) << email.problems.front();
    } else {
        EXPECT_TRUE(std::any_of(email.problems.begin(), email.problems.end(),
                                [&](const std::string& p) { return p.find(c.problem) != std::string::npos; }))
            << (email.problems.empty() ? "no problem reported" : email.problems.front());
    }
    EXPECT_EQ(RecordOf(email, c.settings), c.record);
}

INSTANTIATE_TEST_SUITE_P(
    Mail, MailFixtures,
    ::testing::Values(
        MailCase{"QuotedPrintable", "qp.eml", Settings("name="),
                 R"("Jane Doe","12 Main St, Springfield","xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",)"
                 R"("Please deliver after 5pm, thanks, J.","42,50")",
                 {"name=Jane+Doe&address=12+Main+St%2C+Springfield&", "&total=42%2C50"},
                 {"=3D", "=\r\n"}},
        MailCase{"Base64", "base64.eml", Settings("Name=", ""), R"("Zoë Müller","Köln","größer = besser")",
                 {"Name=Zoë Müller\r\nCity=Köln\r\n"}},
        MailCase{"AlternativeTakesThePlainPart", "alternative.eml", Settings("item="),
                 R"("Garden Chair","2","green")", {"item=Garden+Chair&qty=2&colour=green"},
                 {"<td>", "html=only", "Garden Chair"}},
        MailCase{"PostdataAttachmentNotItsNameParameter", "postdata.eml", Settings("name="),
                 R"("Jane Doe","jane@example.com","Springfield")",
                 {"name=Jane+Doe&email=jane%40example.com"}, {"POSTDATA.ATT", "The form data is attached."}},
        MailCase{"FormTxtAttachment", "formtxt.eml", Settings("Name=", ""),
                 R"("Jane Doe","5","Fast delivery")", {"Name=Jane Doe\r\nRating=5\r\n"}, {"form.txt"}},
        // Without a label, the form's data comes before the cover text (which held it back once).
        MailCase{"WithoutALabelTheFormAttachmentComesFirst", "formtxt.eml", Settings("", ""),
                 R"("Jane Doe","5","Fast delivery")", {"Name=Jane Doe\r\nRating=5\r\n"},
                 {"the feedback form is attached"}},
        MailCase{"WithoutALabelPostdataAttachment", "postdata.eml", Settings(""),
                 R"("Jane Doe","jane@example.com","Springfield")", {"name=Jane+Doe&email=jane%40example.com"},
                 {"The form data is attached."}},
        MailCase{"WithoutALabelPostdataAfterAnEmptyTextPart", "postdata-empty-text.eml", Settings(""),
                 R"("order-7","Zoë Brown","2")", {"form_id=order-7&name=Zo%C3%AB+Brown&qty=2"}},
        MailCase{"PostdataAfterAnEmptyTextPart", "postdata-empty-text.eml", Settings("form_id="),
                 R"("order-7","Zoë Brown","2")", {"form_id=order-7&name=Zo%C3%AB+Brown&qty=2"}},
        MailCase{"WithoutALabelForwardedBehindACoverNote", "forwarded.eml", Settings(""),
                 R"("Garden Chair","1","forwarded forwarded forwarded forwarded forwarded forwarded forwarded forwarded")",
                 {"item=Garden+Chair&qty=1&note=forwarded+"}, {"FYI"}, "", {"Subject: Fwd: Order form"}},
        // Classic Mac OS line ends: the header block and the lines are read as such.
        MailCase{"ClassicMacLineEnds", "classic-mac.eml", Settings("item="), R"("Garden Chair","2")",
                 {"item=Garden+Chair&qty=2\r\n\r\nSent from my Mac\r\n"}, {}, "", {"Subject: Order form\r\n"}},
        MailCase{"WithoutALabelClassicMacLineEnds", "classic-mac.eml", Settings(""), R"("Garden Chair","2")",
                 {"item=Garden+Chair&qty=2\r\n"}, {}, "", {"Subject: Order form\r\n"}},
        // A URL-encoded body ends at its first empty line, with or without a label.
        MailCase{"WithoutALabelThePhoneFooterIsNoValue", "phone-footer.eml", Settings(""),
                 R"("plain-1","Peter Brown","2")", {"\r\n\r\nSent from my iPhone"}},
        MailCase{"FromTheLabelThePhoneFooterIsNoValue", "phone-footer.eml", Settings("form_id="),
                 R"("plain-1","Peter Brown","2")", {"\r\n\r\nSent from my iPhone"}},
        // A part's byte-order mark is no character of its first label.
        MailCase{"ByteOrderMarkInAPart", "bom.eml", Settings("", ""), R"("Zoë ; Ann")", {"Name=Zoë\r\nName=Ann"},
                 {"\xEF\xBB\xBF"}},
        MailCase{"ForwardedMessage", "forwarded.eml", Settings("item="),
                 R"("Garden Chair","1","forwarded forwarded forwarded forwarded forwarded forwarded forwarded forwarded")",
                 {"item=Garden+Chair&qty=1&note=forwarded+"}, {"FYI"}, "", {"Subject: Fwd: Order form"}},
        MailCase{"FlowedWithDelSp", "flowed-delsp.eml", Settings("comment="),
                 R"("This is a long comment that was wrapped by the mail program","5")",
                 {"comment=This+is+a+long+comment+that+was+wrapped+by+the+mail+program&rating=5\r\n"}},
        MailCase{"FlowedKeepsSpacesAndSignature", "flowed.eml", Settings("Comment=", ""),
                 R"("This is a long comment that goes on for a while and ends here.","5","the stuffed line")",
                 {"Comment=This is a long comment that goes on for a while and ends here.\r\n",
                  "\r\nFrom=the stuffed line\r\n-- \r\nSent from a form"}},
        MailCase{"EncodedHeaders", "rfc2047.eml", Settings("item="), R"("Coffee","3")", {}, {"=?"}, "",
                 {"From: René Dupont <rene@example.com>\r\n",
                  "Subject: Bestellung für Café Zürich – bitte prüfen\r\n"}},
        MailCase{"Latin1", "latin1.eml", Settings("Name=", ""), R"("René Müller","Zürich")"},
        MailCase{"Windows1252CurlyQuotes", "cp1252.eml", Settings("Comment=", ""),
                 "\"\u201cGreat service\u201d \u2013 it\u2019s fast\",\"5\""},
        MailCase{"LabelInAHeaderIsNotTheStart", "label-in-header.eml", Settings("from="),
                 R"("Jane Doe","Opening hours")", {}, {}, "", {"smtp.mailfrom=forms@example.com"}},
        MailCase{"HtmlOnly", "html-only.eml", Settings("Name:", "", ":"),
                 R"("Jane Doe","São Paulo","café & tea","5","€10")",
                 {"Name: Jane Doe\r\nCity: São Paulo\r\nComment: café & tea\r\nRating: 5\r\nCode: €10\r\n"},
                 {"<p>", "<td>", "&nbsp;", "color:red", "Order\r\nA new"}},
        MailCase{"UnknownCharset", "bad-charset.eml", Settings("name="), R"("René","Paris")", {}, {},
                 "unknown charset \"x-klingon\""},
        MailCase{"TruncatedBase64", "bad-base64.eml", Settings("name="),
                 R"("Jane Doe","Springfield","cut short he")", {}, {}, "base64"},
        MailCase{"TruncatedQuotedPrintable", "bad-qp.eml", Settings("name="),
                 "\"Jane Doe\",\"Springfield\",\"caf\xEF\xBF\xBD=A\"", {}, {}, "quoted-printable"},
        MailCase{"BoundaryNeverEnds", "bad-boundary.eml", Settings("name="), R"("Jane Doe","Springfield")",
                 {}, {"Other"}, "not closed"}),
    [](const ::testing::TestParamInfo<MailCase>& test) { return test.param.name; });

// The direct path for simple messages must give what GMime gives.
TEST(Mail, SimpleMessagesReadAsGMimeReadsThem)
{
    std::vector<std::string> messages = {
        "From: a@example.com\nSubject: hi\n\nname=x\n",
        "From: a@example.com\r\nSubject:   spaced   out   \r\nTo: b@example.com,\r\n\tc@example.com\r\n\r\nname=x\r\n",
        "Received: from x by y;\n  Tue, 14 May 2024\nFrom: \"Doe, Jane\" <j@example.com> (comment)\nX-Empty:\n\nbody\nmore\n",
        "From: a@example.com\nContent-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: 8bit\n\n"
        "name=Zo\xC3\xAB\n",
        "From: a@example.com\nMIME-Version: 1.0\nContent-Type: TEXT/PLAIN\n\nno final line break",
        "From: a@example.com\nSubject: no body\n",
        "From: a@example.com\nSubject: empty body\n\n",
        "From sender@example.com Tue May 14 09:30:00 2024\nFrom: a@example.com\n\nitem=1\n",
    };
    for (const char* f : {"label-in-header.eml", "base64.eml", "rfc2047.eml", "latin1.eml"})
        messages.push_back(ReadFixture(f));
    int simple = 0;
    for (const std::string& m : messages) {
        SCOPED_TRACE(m.substr(0, 60));
        const auto direct = detail::DecodeSimpleMessage(m);
        if (!direct)
            continue;
        ++simple;
        const MessageText viaGMime = detail::DecodeMimeMessage(m, "");
        EXPECT_EQ(direct->headers, viaGMime.headers);
        EXPECT_EQ(direct->body, viaGMime.body);
        EXPECT_TRUE(viaGMime.problems.empty()) << viaGMime.problems.front();
    }
    EXPECT_GE(simple, 8);  // every hand-made message above, and the plain fixture
    // Anything needing MIME decoding goes to GMime.
    for (const char* f : {"qp.eml", "base64.eml", "rfc2047.eml", "latin1.eml", "alternative.eml", "flowed.eml"})
        EXPECT_FALSE(detail::DecodeSimpleMessage(ReadFixture(f))) << f;
}

TEST(Mail, ShortHeaderBlockShowsWhatAMailProgramShows)
{
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        // In a mail program's order, whatever the message's; folded lines joined; words decoded.
        {"Received: from x by y;\n  Tue, 14 May 2024\nSubject: =?utf-8?q?caf=C3=A9?=\nDKIM-Signature: v=1;\n\tb=zz\n"
         "TO: b@example.com,\n\tc@example.com\nDate: Tue, 14 May 2024 09:30:00 +0000\nfrom: a@example.com\n"
         "Content-Transfer-Encoding: quoted-printable\n\nname=3Dx\n",
         "from: a@example.com\r\nTO: b@example.com,\tc@example.com\r\nDate: Tue, 14 May 2024 09:30:00 +0000\r\n"
         "Subject: caf\xC3\xA9\r\n\r\n"},
        // The first of a field given twice; a missing one is left out.
        {"From: a@example.com\nFrom: b@example.com\nX-From: c\n\nbody\n", "From: a@example.com\r\n\r\n"},
        // None of the four: nothing shown above the body.
        {"Received: from x by y\nMessage-ID: <1@x>\n\nbody\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const LoadedEmail email = LoadEmailText(c.message, "");
        ASSERT_TRUE(email.isMessage);
        EXPECT_EQ(ShortHeaderBlock(HeaderBlock(email)), c.shown);
    }
    EXPECT_EQ(ShortHeaderBlock(""), "");
}

TEST(Mail, TextThatIsNoMessageLoadsAsItStands)
{
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"item=Garden+Chair&city=New%20York\n", "item=Garden+Chair&city=New%20York\r\n"},
        {"Name: Jane\nCity: Paris\n\nComment: hi\n", "Name: Jane\r\nCity: Paris\r\n\r\nComment: hi\r\n"},
        {"Subject: x\nname=y\n", "Subject: x\r\nname=y\r\n"},  // a line that is no header field
        {"name=Ren\xE9 \x93q\x94\r", "name=Ren\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\r\n"},  // windows-1252
        {"name=Zo\xC3\xAB", "name=Zo\xC3\xAB"},
        // Header names in a response, but no message's start: a first line mail does not carry,
        // or no empty line after the block.
        {"Name: Ann\r\nDate: 2024-05-01\r\n\r\nComments: hi\r\n", "Name: Ann\r\nDate: 2024-05-01\r\n\r\nComments: hi\r\n"},
        {"date:1&b:2", "date:1&b:2"},
        {"\xEF\xBB\xBFname=Ren\xE9\n", "name=Ren\xC3\xA9\r\n"},  // a byte-order mark before windows-1252
        {"\xEF\xBB\xBFname=Zo\xC3\xAB\r\n", "name=Zo\xC3\xAB\r\n"},
        {std::string("a=\0\x81", 4), std::string("a=\0\xEF\xBF\xBD", 6)},  // a byte windows-1252 leaves undefined
        {"", ""},
    };
    for (const auto& c : cases) {
        const LoadedEmail email = LoadEmailText(c.bytes, "name=");
        EXPECT_FALSE(email.isMessage) << c.bytes;
        EXPECT_EQ(email.bodyStart, 0u);
        EXPECT_EQ(email.text, c.text);
        EXPECT_TRUE(email.problems.empty());
    }
}

// Responses that hold a header's name parse whole, as kestrune-cli and Parse All take them.
TEST(Mail, ResponsesHoldingHeaderNamesAreNoMessage)
{
    const struct {
        std::string bytes;
        ParseSettings settings;
        std::string record;
    } cases[] = {
        {"Name: Ann\r\nDate: 2024-05-01\r\n\r\nComments: hi\r\n", Settings("", "", ":"), R"("Ann","2024-05-01","hi")"},
        {"date:1&b:2", Settings("", "&", ":"), R"("1","2")"},
        {"From: Ann\nTo: Bob\n", Settings("", "", ":"), R"("Ann","Bob")"},  // no empty line: no header block
    };
    for (const auto& c : cases) {
        const LoadedEmail email = LoadEmailText(c.bytes, c.settings.StartField, c.settings.LabelEnd);
        EXPECT_FALSE(email.isMessage) << c.bytes;
        EXPECT_EQ(RecordOf(email, c.settings), c.record) << c.bytes;
    }
}

TEST(Mail, WhatCountsAsAMessage)
{
    const std::pair<std::string, bool> cases[] = {
        {"From: a@example.com\n\nbody", true},
        {"Date: Tue, 14 May 2024\nSubject: x\n\n", true},
        {"X-Custom: 1\nMessage-ID: <a@b>\n\n", true},  // headers only, no body
        {"Return-Path: <a@b>\rReceived: from x\r by y\r\rbody", true},  // classic Mac line ends
        // A message starts like one: a first line that mail carries, and an empty line after the
        // header block. A response of "Label: value" lines holding a header's name is none.
        {"Subject: x\nDate: Tue, 14 May 2024\n\n", false},  // forms ask for a subject too
        {"X-Custom: 1\nMessage-ID: <a@b>\n", false},        // no empty line ends the block
        {"Name: Ann\r\nDate: 2024-05-01\r\n\r\nComments: hi\r\n", false},
        {"date:1&b:2", false},
        {"From someone Tue May 14 09:30:00 2024\nFrom: a@example.com\n\nbody", true},
        {"Received: from x\n by y\nTo: z\n\n", true},
        {"Subject: x\nComment: y\n\n", false},  // no field that only mail carries
        {" From: a@example.com\n\n", false},    // a continuation before any field
        {"From : a@example.com\n\n", false},
        {"From: a@example.com\nnot a field\n\n", false},
        {"name=x&From: a\n\n", false},
        {"", false},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(LooksLikeMessage(bytes), message) << bytes;
}

TEST(Mail, FormatFlowed)
{
    const struct {
        std::string in;
        bool delSp;
        std::string out;
    } cases[] = {
        {"a \nb\n", false, "a b\r\n"},
        {"a \nb\n", true, "ab\r\n"},
        {"a  \nb", true, "a b"},                       // only one space goes with DelSp
        {" From x\n  two\n", false, "From x\r\n two\r\n"},  // stuffing undone once
        {"-- \nsig\n", false, "-- \r\nsig\r\n"},       // the signature line is not flowed
        {"> a \n> b\nc\n", false, "> a b\r\nc\r\n"},
        {"> a \nb\n", false, "> a \r\nb\r\n"},          // a new quote depth ends the paragraph
        {"a \r\n", false, "a \r\n"},                   // flowed last line
        {"a \r\nb \r\n\r\nc", false, "a b \r\nc"},  // the empty line is the paragraph's last
        {"", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mailtext::UnflowText(c.in, c.delSp), c.out) << c.in;
}

TEST(Mail, HtmlAsText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a<br>b<BR/>c", "a\r\nb\r\nc\r\n"},
        {"<p>one</p><p>two</p><div>three</div>four", "one\r\ntwo\r\nthree\r\nfour\r\n"},
        {"<table><tr><td>Name:</td><td>Jane</td></tr><tr><th>City:</th><td> Paris </td></tr></table>",
         "Name: Jane\r\nCity: Paris\r\n"},
        {"  lots \n of\t\tspace  ", "lots of space\r\n"},
        {"&amp;&lt;&gt;&quot;&eacute;&#233;&#xE9;&nbsp;x", "&<>\"\xC3\xA9\xC3\xA9\xC3\xA9 x\r\n"},
        {"<script>var a = '<p>x</p>';</script><style>p{}</style>text", "text\r\n"},
        {"<pre>a  b\n  c</pre>", "a  b\r\n  c\r\n"},
        {"<ul><li>one<li>two</ul>", "one\r\ntwo\r\n"},
        {"<b>bro<i>ken</b> tags", "broken tags\r\n"},
        {"<!DOCTYPE html><!-- a <p> comment --><a href=\"x>y\" title='<br>'>link</a> a < b", "link a < b\r\n"},
        {"<head><meta charset=utf-8><title>T</title></head>text<SCRIPT>x</script >more", "textmore\r\n"},
        {"&amp &#0; &#x110000; &unknown; &#128512;", "& \xEF\xBF\xBD \xEF\xBF\xBD &unknown; \xF0\x9F\x98\x80\r\n"},
        {"<script>never closed", ""},
        {"", ""},
    };
    for (const auto& [html, text] : cases)
        EXPECT_EQ(mailtext::HtmlToText(html), text) << html;
    // Deep nesting, and tags left open.
    std::string deep = "name=x";
    for (int i = 0; i < 100000; ++i)
        deep += "<div><b>";
    EXPECT_EQ(mailtext::HtmlToText(deep + "y"), "name=x\r\ny\r\n");
}

TEST(Mail, NestingTooDeepIsReported)
{
    const std::string inner = "Content-Type: text/plain\n\nname=deep\n";
    std::string rfc822 = inner, multipart = inner;
    for (int i = 0; i < 1000; ++i) {
        rfc822 = "From: a@example.com\nContent-Type: message/rfc822\n\n" + rfc822;
        const std::string b = "b" + std::to_string(i);
        multipart = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\n\n--" + b + "\n" + multipart + "\n--" + b + "--\n";
    }
    multipart = "From: a@example.com\n" + multipart;
    for (const std::string& m : {rfc822, multipart}) {
        const LoadedEmail email = LoadEmailText(m, "name=");
        EXPECT_TRUE(email.isMessage);
        EXPECT_NE(std::find(email.problems.begin(), email.problems.end(), "parts nested more than 100 deep are not read"),
                  email.problems.end());
        EXPECT_EQ(email.text.find("name=deep"), std::string::npos);
        // No "highlight the response": the message is too deep to be read, label or none.
        EXPECT_TRUE(email.tooDeep);
        for (const char* label : {"name=", ""})
            EXPECT_EQ(NoResponseReason(email, Settings(label)),
                      "the message is nested too deeply to be read: its parts go more than 100 levels deep");
    }
    // Within the limit the part is found.
    std::string shallow = inner;
    for (int i = 0; i < 50; ++i)
        shallow = "From: a@example.com\nContent-Type: message/rfc822\n\n" + shallow;
    const LoadedEmail email = LoadEmailText(shallow, "name=");
    EXPECT_TRUE(email.problems.empty());
    EXPECT_NE(email.text.find("name=deep"), std::string::npos);
    EXPECT_FALSE(email.tooDeep);
    EXPECT_EQ(NoResponseReason(email, Settings("item=")), "the First Field Label \"item=\" was not found in this e-mail");
    EXPECT_EQ(NoResponseReason(email, Settings("  ")), "");
}

TEST(Mail, AMessageOfTooManyPartsIsRefusedWithItsHeadersKept)
{
    // Many tiny parts: each costs the decoder far more than its bytes.
    auto manyParts = [](int parts, std::string_view filler) {
        std::string m = "From: a@example.com\nSubject: parts\nMIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed;\n boundary=\"=_b\"\n\n"
                        "--=_b\nContent-Type: text/plain\n\nname=Bob&city=Paris\n";
        for (int i = 0; i < parts; ++i)
            (m += "--=_b  \n\n") += filler;
        return m + "--=_b--\n";
    };
    const std::string refused = manyParts(20000, "x\n");
    EXPECT_EQ(CountMimeParts(refused), 20002u);
    const LoadedEmail email = LoadEmailText(refused, "name=");
    EXPECT_TRUE(email.isMessage);
    EXPECT_TRUE(email.tooManyParts);
    EXPECT_EQ(email.text, "From: a@example.com\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n");
    ASSERT_EQ(email.problems.size(), 1u);
    EXPECT_EQ(email.problems[0].rfind("the message has too many parts to be read: 20002 parts in ", 0), 0u);
    EXPECT_EQ(NoResponseReason(email, Settings("name=")), "the message has too many parts to be read");

    // The same number of parts, each big enough to be worth reading, and a body of rulers and
    // boundary-like lines nothing declares: read as usual.
    const std::string bigParts = manyParts(6000, std::string(400, 'y') + "\n");
    std::string rulers = "From: a@example.com\nContent-Type: text/plain; charset=ISO-8859-1\n\nname=Bob\n";
    for (int i = 0; i < 20000; ++i)
        rulers += "--=_b\n-----\n";
    EXPECT_EQ(CountMimeParts(rulers), 0u);
    for (const std::string& m : {bigParts, rulers}) {
        const LoadedEmail read = LoadEmailText(m, "name=");
        EXPECT_FALSE(read.tooManyParts);
        EXPECT_TRUE(read.problems.empty());
        EXPECT_NE(read.text.find("name=Bob"), std::string::npos);
    }
}

TEST(Mail, BrokenStructuresStillShowTheirText)
{
    const struct {
        const char* name;
        std::string message;
        std::string shown;    // in the body
        std::string problem;  // a problem naming this; none at all when empty
    } cases[] = {
        {"multipart without a boundary",
         "From: a@example.com\nContent-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nname=one\n--x--\n",
         "--x\r\nContent-Type: text/plain\r\n\r\nname=one\r\n", "names no boundary"},
        {"unreadable Content-Type", "From: a@example.com\nContent-Type: text/\n\nname=one\n", "name=one\r\n",
         "Content-Type"},
        {"unknown transfer encoding", "From: a@example.com\nContent-Transfer-Encoding: x-weird\n\nname=one\n",
         "name=one\r\n", ""},
        {"base64 with stray characters", "From: a@example.com\nContent-Transfer-Encoding: base64\n\nbmFtZT1vbmU=!!!*\n",
         "name=one", ""},
        {"empty part before the text",
         "From: a@example.com\nContent-Type: multipart/mixed; boundary=\"x\"\n\n--x\n\n--x\nContent-Type: text/plain\n\nname=two\n--x--\n",
         "name=two", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedEmail email = LoadEmailText(c.message, "name=");
        ASSERT_TRUE(email.isMessage);
        EXPECT_NE(email.text.find(c.shown, email.bodyStart), std::string::npos) << email.text;
        if (c.problem.empty()) {
            EXPECT_TRUE(email.problems.empty()) << email.problems.front();
        } else {
            ASSERT_EQ(email.problems.size(), 1u);
            EXPECT_NE(email.problems.front().find(c.problem), std::string::npos) << email.problems.front();
        }
    }
}

TEST(Mail, NoTextPartAndBinaryAttachments)
{
    const std::string onlyImage =
        "From: a@example.com\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
        "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--b\n"
        "Content-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n"
        "AAECAwQFBgc=\n--b--\n";
    const LoadedEmail email = LoadEmailText(onlyImage, "name=");
    EXPECT_TRUE(email.isMessage);
    EXPECT_EQ(email.text.substr(email.bodyStart), "");
    EXPECT_EQ(email.problems, std::vector<std::string>{"the message holds no text to show"});
}

// ---------------------------------------------------------------------------------------------
// Mailboxes

// The messages as the scanner finds them in the file, and the same from the mailbox in memory.
std::vector<std::string> ScanMessages(const std::string& path)
{
    std::vector<std::string> out;
    MboxScanner scanner(path);
    while (const auto range = scanner.next()) {
        FileReadResult read = ReadMboxRange(scanner.fd(), *range);
        EXPECT_TRUE(read.ok());
        out.push_back(MboxMessageBytes(read.bytes));
    }
    EXPECT_TRUE(scanner.status().ok());

    const std::string bytes = ReadWholeFile(path).bytes;
    std::vector<std::string> inMemory;
    MboxScanner memoryScanner{std::string_view(bytes)};
    while (const auto range = memoryScanner.next())
        inMemory.push_back(MboxMessageBytes(std::string_view(bytes).substr(range->begin, range->end - range->begin)));
    EXPECT_EQ(inMemory, out);
    return out;
}

std::vector<std::string> IndexMessages(const std::string& path)
{
    std::vector<std::string> out;
    const MboxIndex index(path);
    EXPECT_TRUE(index.status().ok());
    for (std::size_t i = index.count(); i-- > 0;) {  // any order: each message is read alone
        FileReadResult read = index.message(i);
        EXPECT_TRUE(read.ok());
        out.insert(out.begin(), read.bytes);
    }
    EXPECT_FALSE(index.message(index.count()).ok());
    return out;
}

TEST(Mailbox, MboxoAndMboxrd)
{
    const struct {
        const char* file;
        std::vector<std::string> records;
        std::string shown;  // in the second message's text
    } cases[] = {
        {"mboxo.mbox", {R"("Chair","1")", R"("Table","2")", R"("Café Table","3")"}, "\r\n\r\nFrom the order form:\r\n"},
        {"mboxrd.mbox", {R"("Lamp","1")", R"("Desk","2")"}, "\r\n\r\nFrom the order form:\r\n>From a quoted line\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(IsMboxFile(Fixture(c.file)));
        const std::vector<std::string> messages = ScanMessages(Fixture(c.file));
        EXPECT_EQ(IndexMessages(Fixture(c.file)), messages);
        ASSERT_EQ(messages.size(), c.records.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].substr(0, 6), "From: ");  // no "From " line
            EXPECT_EQ(messages[i].find("\n\n", messages[i].size() - 2), std::string::npos) << "no mbox empty line";
            const LoadedEmail email = LoadEmailText(messages[i], "item=");
            EXPECT_TRUE(email.isMessage);
            EXPECT_TRUE(email.problems.empty());
            EXPECT_EQ(RecordOf(email, Settings("item=")), c.records[i]);
            if (i == 1) {
                EXPECT_NE(email.text.find(c.shown), std::string::npos) << email.text;
            }
        }
    }
    EXPECT_FALSE(IsMboxFile(Fixture("qp.eml")));
    EXPECT_FALSE(IsMboxFile(Fixture("maildir")));
    EXPECT_FALSE(IsMboxFile(Fixture("missing")));
}

TEST(Mailbox, WhereMessagesBegin)
{
    const std::string m1 = "From a Tue May 14 09:30:00 2024\nFrom: a@example.com\n\none\n";
    const struct {
        std::string name, mbox;
        std::vector<std::string> messages;
    } cases[] = {
        {"two", m1 + "\nFrom b\nFrom: b@example.com\n\ntwo\n",
         {"From: a@example.com\n\none\n", "From: b@example.com\n\ntwo\n"}},
        {"no empty line before From", m1 + "From b\nFrom: b@example.com\n\ntwo\n",
         {"From: a@example.com\n\none\nFrom b\nFrom: b@example.com\n\ntwo\n"}},
        {"CR LF", "From a\r\nFrom: a@example.com\r\n\r\none\r\n\r\nFrom b\r\nX-A: 1\r\n\r\ntwo\r\n\r\n",
         {"From: a@example.com\r\n\r\none\r\n", "X-A: 1\r\n\r\ntwo\r\n"}},
        {"no final line break", m1 + "\nFrom b\nX-A: 1\n\ntwo", {"From: a@example.com\n\none\n", "X-A: 1\n\ntwo"}},
        {"escapes", "From a\nX-A: 1\n\n>From x\n>>From y\n>>>From z\n> From w\na>From v\n>Fromage\n",
         {"X-A: 1\n\nFrom x\n>From y\n>>From z\n> From w\na>From v\n>Fromage\n"}},
        // A header block that begins with a field not known to begin one keeps its "From " line,
        // which says it is a message; a text with no header block does not.
        {"Subject first", "From a\nSubject: Order\nContent-Type: text/plain\n\nname=Ann\n",
         {"From a\nSubject: Order\nContent-Type: text/plain\n\nname=Ann\n"}},
        {"no header block", "From a\nname=Ann\n", {"name=Ann\n"}},
        {"From line alone", "From a", {""}},
        {"empty", "", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.file("box"), c.mbox);
        EXPECT_EQ(ScanMessages(dir.file("box")), c.messages);
        EXPECT_EQ(IndexMessages(dir.file("box")), c.messages);
    }
}

TEST(Mailbox, SeparatorsAcrossBlockEdges)
{
    // The scanner reads blocks of about 1 MiB: put a separator's bytes on every side of the edge.
    TempDir dir;
    for (std::size_t shift = 0; shift < 24; ++shift) {
        SCOPED_TRACE(shift);
        const std::string head = "From a\nX-A: 1\n\n";
        std::string first = head + std::string((1u << 20) + 12 - head.size() - shift, 'x');
        first.back() = '\n';
        const std::string mbox = first + "\nFrom b\nX-A: 2\n\nitem=2\n";
        WriteFile(dir.file("box"), mbox);
        const std::vector<std::string> messages = ScanMessages(dir.file("box"));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1], "X-A: 2\n\nitem=2\n");
        EXPECT_EQ(messages[0].size(), first.size() - 7);
    }
}

TEST(Mailbox, Maildir)
{
    const std::string folder = Fixture("maildir");
    EXPECT_TRUE(IsMaildir(folder));
    EXPECT_FALSE(IsMaildir(Fixture("")));
    const Result<std::vector<std::string>> listed = MaildirMessages(folder);
    EXPECT_TRUE(listed.ok());
    const std::vector<std::string>& files = listed.value();
    const std::vector<std::string> expected = {
        folder + "/cur/999999999.M0P100.mailhost:2,S",
        folder + "/cur/1700000100.M1P101.mailhost:2,S",
        folder + "/new/1700000300.M3P303.mailhost",
    };
    EXPECT_EQ(files, expected);
    std::vector<std::string> records;
    for (const std::string& f : files)
        records.push_back(RecordOf(LoadEmailText(ReadWholeFile(f).bytes, "item="), Settings("item=")));
    EXPECT_EQ(records, (std::vector<std::string>{R"("First","1")", R"("Second","2")", R"("Third","3")"}));

    const Result<std::vector<std::string>> nowhere = MaildirMessages(Fixture("nowhere"));
    EXPECT_EQ(nowhere.status().code(), ENOENT);
    EXPECT_TRUE(nowhere.value().empty());
}

}  // namespace
