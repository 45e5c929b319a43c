// SPDX-License-Identifier: GPL-3.0-or-later
// Forms: records by field name, known fields in line mode, the configuration's form sections.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/forms.h"
#include "core/profile.h"
#include "core/settings.h"
#include "intake/formroute.h"
#include "intake/runcontext.h"
#include "parse/formrecord.h"
#include "parse/parser.h"
#include "test_support.h"

namespace kestrune {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

Form UrlForm(std::vector<std::string> labels, NewFieldRule rule = NewFieldRule::Add)
{
    Form form;
    form.name = "Orders";
    form.newFields = rule;
    for (std::string& label : labels)
        form.fields.push_back({std::move(label), {}});
    return form;
}

std::string Record(Form& form, std::string_view response, FormRecord* placed = nullptr,
                   const std::vector<std::string>& extras = {})
{
    const FieldsOutcome parsed = ParseFields(response, form.settings, "17/12/2026");
    EXPECT_EQ(parsed.failure, ParseFailure::None) << response;
    FormRecord out = PlaceFields(form, parsed, extras);
    if (placed)
        *placed = out;
    return out.record;
}

TEST(Forms, EachValueGoesToItsFieldsColumn)
{
    const struct {
        const char* response;
        const char* record;
    } cases[] = {
        // a browser leaves out an unchecked box: its column stays, empty
        {"name=Ann&size=L&comments=Fast", R"("Ann","","L","Fast")"},
        // any order, any case, spaces around a label
        {"Comments=x&+SIZE+=M&name=Bob&newsletter=yes", R"("Bob","yes","M","x")"},
        // a label given twice, apart: its values joined as always
        {"name=Cy&newsletter=a&size=S&newsletter=b", R"("Cy","a ; b","S","")"},
        // nothing but empty values
        {"name=&size=", R"("","","","")"},
    };
    for (const auto& c : cases) {
        Form form = UrlForm({"name", "newsletter", "size", "comments"});
        EXPECT_EQ(Record(form, c.response), c.record) << c.response;
        EXPECT_EQ(form.fields.size(), 4u);
    }
}

TEST(Forms, ALabelTheFormDoesNotKnowIsAddedOrLeftOut)
{
    Form form = UrlForm({"name", "size"});
    FormRecord placed;
    EXPECT_EQ(Record(form, "name=Ann&gift=yes&size=L", &placed), R"("Ann","L","yes")");
    EXPECT_EQ(placed.added, std::vector<std::string>{"gift"});
    ASSERT_EQ(form.fields.size(), 3u);
    EXPECT_EQ(form.fields[2].label, "gift");
    EXPECT_EQ(Record(form, "size=S&name=Bob"), R"("Bob","S","")");  // the next record has the column too

    Form strict = UrlForm({"name", "size"}, NewFieldRule::Ignore);
    EXPECT_EQ(Record(strict, "name=Ann&gift=yes", &placed), R"("Ann","")");
    EXPECT_EQ(placed.ignored, std::vector<std::string>{"gift"});
    EXPECT_TRUE(placed.anyField);
    Record(strict, "gift=yes&card=no", &placed);
    EXPECT_FALSE(placed.anyField);  // never exported as an empty record
}

TEST(Forms, DateFirstThenFieldsThenExtras)
{
    Form form = UrlForm({"name", "size"});
    form.settings.DateOption = 1;
    form.extras = {FormExtra::From, FormExtra::Subject};
    EXPECT_EQ(Record(form, "size=L&name=Ann", nullptr, {"Ann <ann@example.com>", "Order \"big\""}),
              R"("17/12/2026","Ann","L","Ann <ann@example.com>","Order 'big'")");
    EXPECT_EQ(form.Headings(), (std::vector<std::string>{"Date", "Name", "Size", "From", "Subject"}));
    form.fields[0].heading = "Customer";
    EXPECT_EQ(form.Headings()[1], "Customer");
}

TEST(Forms, InLineModeOnlyKnownLabelsStartAField)
{
    Form form;
    form.settings.EndTag = "";
    form.settings.LabelEnd = ":";
    const std::string response = "Name: Cy\r\nMessage: I would like a table\r\n19:30 would suit us\r\n"
                                 "Note: by the window\r\nEmail: cy@example.com\r\n";
    // Without known fields every "label:" line is a field...
    const FieldsOutcome guessed = ParseFields(response, form.settings, {});
    ASSERT_EQ(guessed.fields.size(), 5u);
    EXPECT_EQ(guessed.fields[2].label, "19");
    // ...with them, the others go on with the value above.
    form.fields = {{"Name", {}}, {"Email", {}}, {"Message", {}}};
    const FieldsOutcome known =
        ParseFields(response, form.settings, {}, [&form](std::string_view l) { return form.FieldOf(l).has_value(); });
    EXPECT_EQ(PlaceFields(form, known, {}).record,
              "\"Cy\",\"cy@example.com\",\"I would like a table\r\n19:30 would suit us\r\nNote: by the window\"");
}

// A form that adds new fields does so in one pair per line too: a line of a new label is a new
// field, unless it may be text of the value above.
TEST(Forms, InLineModeANewLabelIsANewFieldWhereItCannotBeText)
{
    const struct {
        const char* what;
        std::string response;
        std::string record;
        std::vector<std::string> added;
    } cases[] = {
        {"a new label after the known ones", "name=Ann\r\nemail=a@b.c\r\nphone=555\r\n",
         R"("Ann","a@b.c","555")", {"phone"}},
        {"a new label between them", "name=Ann\r\nphone=555\r\nemail=a@b.c\r\n", R"("Ann","a@b.c","555")", {"phone"}},
        {"a line of a value that goes on", "name=Ann\r\nnote=call\r\nafter six\r\nps=by the door\r\nemail=a@b.c\r\n",
         "\"Ann\",\"a@b.c\",\"call\r\nafter six\r\nps=by the door\"", {"note"}},
        {"a label without a letter", "name=Ann\r\nemail=a@b.c\r\n19=30 would suit\r\n",
         "\"Ann\",\"a@b.c\r\n19=30 would suit\"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const NewFieldRule rule : {NewFieldRule::Add, NewFieldRule::Ignore}) {
            Form form = UrlForm({"name", "email"}, rule);
            form.settings.EndTag = "";
            const FieldsOutcome parsed = ParseFields(
                c.response, form.settings, {}, [&form](std::string_view l) { return form.FieldOf(l).has_value(); },
                rule == NewFieldRule::Add);
            const FormRecord placed = PlaceFields(form, parsed, {});
            if (rule == NewFieldRule::Add) {
                EXPECT_EQ(placed.record, c.record);
                EXPECT_EQ(placed.added, c.added);
            } else {
                EXPECT_TRUE(placed.added.empty());  // as ever: only known labels start a field
                EXPECT_EQ(placed.record.find("\"555\""), std::string::npos);
            }
        }
    }
}

// No form's export file or database may be a file the program keeps for itself or another
// form's: each such form is refused alone, said by name, and the others work.
TEST(Forms, TargetsThatAreAnotherFilesAreRefused)
{
    const struct {
        const char* what;
        std::string forms;         // sections after "[Form A]\nExport=Shop.txt\nField1=a\n"
        std::string refusedBy;     // the start of the one problem; "": none
    } cases[] = {
        {"its own header file", "[Form B]\nExport=Orders.hdr\n", "form \"B\": Export: \"Orders.hdr\" ends in .hdr"},
        {"a header file in upper case", "[Form B]\nExport=Orders.HDR\n", "form \"B\": Export: \"Orders.HDR\" ends in .hdr"},
        {"another's old header file as a database", "[Form B]\nDatabase=Shop.hdr\n",
         "form \"B\": Database: \"Shop.hdr\" ends in .hdr"},
        {"an index", "[Form B]\nExport=Shop.txt.idx\n", "form \"B\": Export: \"Shop.txt.idx\" ends in .idx"},
        {"the configuration", "[Form B]\nExport=kestrune.ini\n", "form \"B\": Export: \"kestrune.ini\" must name a file"},
        {"the configuration by another path", "[Form B]\nExport=./kestrune.ini\n", "form \"B\": Export: \"./kestrune.ini\" must name"},
        {"outside the folder", "[Form B]\nExport=../x.txt\n", "form \"B\": Export: \"../x.txt\" must name"},
        {"another form's export file", "[Form B]\nExport=Shop.txt\n", "form \"B\": its export file \"Shop.txt\" is of form \"A\""},
        {"the same by another spelling", "[Form B]\nExport=./Shop.txt\n", "form \"B\": its export file \"./Shop.txt\" is of form \"A\""},
        {"the default name of another", "[Form Shop]\nField1=x\n",
         "form \"Shop\": its export file \"Shop.txt\" is of form \"A\""},
        {"another form's export file as a database", "[Form B]\nDatabase=Shop.txt\n",
         "form \"B\": its database \"Shop.txt\" is the export file of form \"A\""},
        {"its export file as its database", "[Form B]\nExport=B.db\nDatabase=B.db\n", "form \"B\": Export and Database name one file"},
        {"one table of one database", "[Form B]\nDatabase=Shop.db\n[Form C]\nDatabase=Shop.db\nTable=b\n",
         "form \"C\": its database \"Shop.db\" is of form \"B\" already (table b)"},
        {"one database, a table each", "[Form B]\nDatabase=Shop.db\n[Form C]\nDatabase=Shop.db\n", ""},
        {"files of one stem", "[Form B]\nExport=Shop.csv\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const std::string ini = home.file("kestrune.ini");
        WriteFile(ini, "[SingleParse]\n[Form A]\nExport=Shop.txt\nField1=a\n" + c.forms);
        const FormSet set = LoadUsableForms(home.path(), ini);
        if (c.refusedBy.empty()) {
            EXPECT_TRUE(set.problems.empty()) << set.problems.front();
            continue;
        }
        ASSERT_EQ(set.problems.size(), 1u);
        EXPECT_EQ(set.problems[0].rfind(c.refusedBy, 0), 0u) << set.problems[0];
        EXPECT_NE(set.Find("A"), nullptr);  // the first keeps its target
    }
}

// Labels that can never be a field or a column: refused alone, with the reason, and the form
// goes on working with the others.
TEST(Forms, ALabelThatCannotBeAFieldIsRefusedAlone)
{
    const std::vector<std::string> reserved = {"received", "sender", "subject", "message_id", "exported_at", "response_id"};
    const struct {
        const char* what;
        std::string label;
        std::string database;  // the form's Database=
        std::string why;       // the start of the reason; "": the label can be a field
    } cases[] = {
        {"a plain label", "city", "", ""},
        {"empty, from &=x", "", "", "it is empty"},
        {"only spaces", "   ", "", "it is empty"},
        {"a separator line's", "==========", "", ""},
        {"a tab inside", "a\tb", "", "it holds a control character"},
        {"a line break inside", "a\r\nb", "", "it holds a control character"},
        {"the date column", "date", "", "its heading \"Date\" is the record's already"},
        {"another field's heading", "customer", "", "its heading \"Customer\" is the record's already"},
        {"an extra's heading", "from", "", "its heading \"From\" is the record's already"},
        {"a fixed column, in any case", "SUBJECT", "shop.db", "its heading \"SUBJECT\" is a column the database"},
        {"a fixed column without a database", "subject", "", ""},
        {"64 bytes in PostgreSQL", std::string(64, 'x'), "postgresql://shop@db/forms", "it is longer than 63 bytes"},
        {"63 bytes in PostgreSQL", std::string(63, 'x'), "postgresql://shop@db/forms", ""},
        {"64 bytes in SQLite", std::string(64, 'x'), "shop.db", ""},
        {"over 200 bytes", std::string(201, 'x'), "", "it is longer than 200 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Form form = UrlForm({"name"});
        form.fields[0].heading = "Customer";
        form.settings.DateOption = 1;
        form.extras = {FormExtra::From};
        form.database = c.database;
        const std::string why = NewLabelProblem(form, c.label, reserved);
        if (c.why.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
    // A form of the most fields takes no more.
    Form full = UrlForm({});
    for (std::size_t i = 0; i < kMostFormFields; ++i)
        full.fields.push_back({"f" + std::to_string(i), {}});
    EXPECT_EQ(NewLabelProblem(full, "one more"), "the form has 1000 fields, the most it takes");

    // In a record: the refused label is left out and said once; the others are added.
    Form form = UrlForm({"name"});
    form.settings.DateOption = 1;
    FormRecord placed;
    Record(form, "name=Ann&=x&date=today&city=Paris", &placed);
    EXPECT_EQ(placed.added, std::vector<std::string>{"city"});
    EXPECT_EQ(placed.refused, 2u);
    EXPECT_EQ(RefusedLabelsText(form, placed),
              "form \"Orders\": 2 new labels are left out, not made fields: \"\" (the first): it is empty");
    TempDir dir;
    ASSERT_TRUE(SaveForm(dir.file("kestrune.ini"), form).ok());
    EXPECT_TRUE(LoadForms(dir.file("kestrune.ini")).problems.empty());  // the form still loads
}

TEST(Forms, AnEndMarkerLineEndsTheResponse)
{
    const std::string text = "Name: Cy\r\nMessage: hi\r\n-----\r\nSent by FormMail\r\nVisit: http://x\r\n";
    EXPECT_EQ(CutAtEndMarker(text, "-----"), "Name: Cy\r\nMessage: hi\r\n");
    EXPECT_EQ(CutAtEndMarker(text, "==="), text);
    EXPECT_EQ(CutAtEndMarker(text, ""), text);
    EXPECT_EQ(CutAtEndMarker("a: x -----\r\n", "-----"), "a: x -----\r\n");  // only at a line's start
}

TEST(Forms, SectionsAreReadAndBadOnesRefusedByName)
{
    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    WriteFile(ini, "[SingleParse]\nEndTag=&\nLabelEnd==\nStartField=item=\n\n"
                   "[Form Orders]\nSubject=Order\nField1=name\nField2=size\nHeading2=Size (EU)\nExtras=From, message-id\n\n"
                   "[Form Contact]\nEndTag=\nLabelEnd=:\nStartField=Name:\nEndMarker=-----\nNewFields=ignore\n\n"
                   "[Form Never]\nEndTag=&\nLabelEnd=&\n\n"
                   "[Form Twice]\nField1=a\n[form twice]\nField1=b\n\n"
                   "[Form Gap]\nField1=a\nField3=c\n\n"
                   "[Form Again]\nField1=Name\nField2= name \n\n"
                   "[Form Rule]\nNewFields=sometimes\n\n"
                   "[Form Extra]\nExtras=From,Cc\n\n"
                   "[Form Outside]\nExport=../Orders.txt\n\n"
                   "[Form Index]\nExport=Orders.txt.idx\n");
    const FormSet set = LoadUsableForms(dir.path(), ini);
    ASSERT_EQ(set.forms.size(), 2u);
    const Form& orders = set.forms[0];
    EXPECT_EQ(orders.name, "Orders");
    EXPECT_EQ(orders.settings.StartField, "item=");  // from [SingleParse]
    EXPECT_EQ(orders.exportName, "Orders.txt");
    EXPECT_EQ(orders.Headings(), (std::vector<std::string>{"Name", "Size (EU)", "From", "Message-ID"}));
    const Form& contact = *set.Find("contact");
    EXPECT_EQ(contact.settings.EndTag, "");
    EXPECT_EQ(contact.endMarker, "-----");
    EXPECT_EQ(contact.newFields, NewFieldRule::Ignore);
    EXPECT_FALSE(contact.ByHeaders());

    const std::vector<std::string> said = {
        "form \"Never\": LabelEnd: ",
        "form \"Twice\": [Form Twice] stands more than once",
        "form \"Gap\": Field2: missing",
        "form \"Again\": Field2: \"name\" is already an earlier field",
        "form \"Rule\": NewFields: \"sometimes\" is neither add nor ignore",
        "form \"Extra\": Extras: \"Cc\" is none of",
        "form \"Outside\": Export: \"../Orders.txt\" must name a file inside the program folder",
        "form \"Index\": Export: \"Orders.txt.idx\"",
    };
    ASSERT_EQ(set.problems.size(), said.size());
    for (std::size_t i = 0; i < said.size(); ++i)
        EXPECT_EQ(set.problems[i].rfind(said[i], 0), 0u) << set.problems[i];
}

TEST(Forms, SavingAFormRewritesItsSectionOnly)
{
    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    WriteFile(ini, "; my settings\n[SingleParse]\nEndTag=&\n\n[Form Orders]\nField1=old\nField2=gone\n\n[Account Shop]\nServer=x\n");
    Form form = UrlForm({"name", "size"});
    form.fields[1].heading = "Size";
    form.subject = "Order";
    ASSERT_TRUE(SaveForm(ini, form).ok());
    EXPECT_EQ(ReadFile(ini), "; my settings\n[SingleParse]\nEndTag=&\n\n[Form Orders]\r\nEndTag=&\r\nLabelEnd==\r\n"
                             "Filler=+\r\nStartField=\r\nDateOption=0\r\nSubject=Order\r\nExport=\r\nNewFields=add\r\n"
                             "Field1=name\r\nField2=size\r\nHeading2=Size\r\n\n[Account Shop]\nServer=x\n");
    form.name = "Contact";
    form.exportName = "Contact.txt";
    ASSERT_TRUE(SaveForm(ini, form).ok());
    const FormSet set = LoadForms(ini);
    ASSERT_EQ(set.forms.size(), 2u);
    EXPECT_EQ(set.forms[1].fields[1].heading, "Size");
    ASSERT_TRUE(DeleteForm(ini, "orders").ok());
    EXPECT_EQ(LoadForms(ini).forms.size(), 1u);
    EXPECT_NE(ReadFile(ini).find("[Account Shop]\nServer=x\n"), std::string::npos);
}

TEST(Forms, TheHeaderBlockChoosesTheForm)
{
    const std::string message = "Received: from mx by mail; Thu, 17 Dec 2026 10:00:00 +0000\n"
                                "From: =?UTF-8?Q?Ren=C3=A9e?= <renee@example.com>\nTo: Shop <orders@shop.example>\n"
                                "Subject: New ORDER #7\nMessage-ID: <7@shop>\nDate: Thu, 17 Dec 2026 09:59:00 +0000\n\n"
                                "name=Ren%C3%A9e\n";
    const MessageHead head = ReadMessageHead(message);
    EXPECT_EQ(head.from, "Renée <renee@example.com>");
    EXPECT_EQ(head.received, "Thu, 17 Dec 2026 10:00:00 +0000");
    Form form;
    form.subject = "order";
    form.to = "orders@";
    EXPECT_TRUE(FormTakesHead(form, head));
    form.from = "bob";
    EXPECT_FALSE(FormTakesHead(form, head));  // all given must fit
}

TEST(Forms, ABodyIsLookedIntoOnlyAsFarAsItsEncodingNeeds)
{
    auto part = [](const std::string& type, const std::string& content) {
        return "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nsee attached\n"
               "--b\nContent-Type: " + type + "\nContent-Transfer-Encoding: base64\n\n" + content + "\n--b--\n";
    };
    const struct {
        const char* name;
        std::string message;
        bool mayHold;
    } cases[] = {
        {"as it stands", "Subject: x\n\nName: Cy\n", true},
        {"nowhere", "Subject: x\n\nhello\n", false},
        {"quoted-printable, a soft break inside", "Content-Transfer-Encoding: quoted-printable\n\nNa=\nme=3A Cy\n", true},
        {"base64 text", part("text/plain", "TmFtZTogQ3kK"), true},
        {"base64 form data file", part("application/octet-stream; name=POSTDATA.ATT", "TmFtZTogQ3kK"), true},
        {"base64 binary before the text", part("application/pdf", "AAAATmFtZTogQ3kK"), false},
        {"base64 image", part("image/png", "TmFtZTogQ3kK"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayHoldText(c.message, "Name:"), c.mayHold) << c.name;
    EXPECT_TRUE(MayHoldText("x", "Prénom:"));  // another charset may hold it: only decoding tells
}

// One response must not be able to grow its form, and so the configuration file, without bound.
TEST(Forms, AResponseAddsFieldsOnlyWithinTheBounds)
{
    const auto response = [](std::size_t count, std::size_t labelBytes) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            std::string label = "f" + std::to_string(i);
            label.resize(std::max(label.size(), labelBytes), 'x');
            text += (text.empty() ? "" : "&") + label + "=v";
        }
        return text;
    };
    const struct {
        const char* what;
        std::string response;
        std::size_t fields, refused;  // the form's fields after it, and the labels left out
    } cases[] = {
        {"labels of the longest length", response(3, kLongestNewLabel), 4, 0},
        {"one byte longer", response(3, kLongestNewLabel + 1), 1, 3},
        {"1,500 labels of 700 bytes", response(1500, 700), 1, 1500},
        {"1,500 short labels", response(1500, 4), kMostFormFields, 1500 - (kMostFormFields - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Form form = UrlForm({"name"});
        FormRecord placed;
        Record(form, "name=Ann&" + c.response, &placed);
        EXPECT_EQ(form.fields.size(), c.fields);
        EXPECT_EQ(placed.refused, c.refused);
        EXPECT_EQ(placed.added.size(), c.fields - 1);
        EXPECT_EQ(RefusedLabelsText(form, placed).empty(), c.refused == 0);
        // The form as the response left it still fits the configuration file.
        TempDir dir;
        ASSERT_TRUE(SaveForm(dir.file("kestrune.ini"), form).ok());
        EXPECT_EQ(LoadForms(dir.file("kestrune.ini")).forms.at(0).fields.size(), c.fields);
    }
}

// A configuration that cannot be read is never replaced by what a change would make of nothing.
TEST(Forms, ASaveNeverWritesBackWhatItCouldNotRead)
{
    TempDir dir;
    const std::string big = "[SingleParse]\r\nEndTag=&\r\n[Account Shop]\r\nServer=x\r\n" + std::string(1 << 20, ';');
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"over 1 MB", [&](const std::string& p) { WriteFile(p, big); }},
        {"a link to itself", [](const std::string& p) { ASSERT_EQ(::symlink(p.c_str(), p.c_str()), 0); }},
        {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"no permission", [&](const std::string& p) { WriteFile(p, "[Form Old]\r\nField1=a\r\n"); ::chmod(p.c_str(), 0); }},
    };
    Form form = UrlForm({"name"});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ini = dir.file("k" + std::to_string(n++) + ".ini");
        c.make(ini);
        if (std::string(c.what) == "no permission" && ::access(ini.c_str(), R_OK) == 0)
            continue;  // root reads it all the same
        struct stat before {};
        ASSERT_EQ(::lstat(ini.c_str(), &before), 0);
        const std::string text = S_ISREG(before.st_mode) && ::access(ini.c_str(), R_OK) == 0 ? ReadFile(ini) : "";
        for (const Status& status : {SaveForm(ini, form), DeleteForm(ini, "Old"), WriteProfileString(ini, "S", "k", "v"),
                                     AddRecentFile(ini, "/tmp/a.txt")}) {
            EXPECT_FALSE(status.ok());
            EXPECT_NE(status.Text().find("it is not changed"), std::string::npos) << status.Text();
        }
        struct stat after {};
        ASSERT_EQ(::lstat(ini.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (!text.empty()) {
            EXPECT_EQ(ReadFile(ini), text);
        }
    }
    // Nor is a file written that would be too big to be read back.
    const std::string ini = dir.file("new.ini");
    WriteFile(ini, "[SingleParse]\r\nEndTag=&\r\n");
    for (std::size_t i = 0; i < 12; ++i) {
        Form many = UrlForm({});
        many.name = "F" + std::to_string(i);
        for (std::size_t f = 0; f < kMostFormFields; ++f)
            many.fields.push_back({std::to_string(f) + std::string(kLongestNewLabel - 4, 'x'), {}});
        const Status saved = SaveForm(ini, many);
        if (!saved.ok()) {
            EXPECT_NE(saved.Text().find("past 1 MB"), std::string::npos) << saved.Text();
            EXPECT_EQ(LoadForms(ini).forms.size(), i);
            return;
        }
    }
    ADD_FAILURE() << "twelve forms of the most fields fit in 1 MB";
}

}  // namespace
}  // namespace kestrune
