// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting a folder or mailbox at once: order, duplicates, failures, cancelling.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "extract/exportindex.h"
#include "intake/activity.h"
#include "intake/formsink.h"
#include "intake/intake.h"
#include "intake/response.h"
#include "intake/responsetext.h"
#include "test_support.h"

using namespace kestrune;
using kestrune::test::ReadFile;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

std::string Message(const std::string& id, const std::string& body)
{
    return "From: Web Form <form@example.org>\r\nTo: shop@example.org\r\nSubject: Order\r\n" +
           (id.empty() ? std::string() : "Message-ID: <" + id + ">\r\n") + "\r\n" + body + "\r\n";
}

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class BatchExport : public ::testing::Test {
protected:
    TempDir dir;
    IntakeOptions options;
    bool allowDuplicates = false;

    IntakeCounts Run(const std::vector<BatchSource>& sources, ExportTarget& target,
                     const OutcomeHandler& onOutcome = {}, const std::atomic<bool>* cancel = nullptr)
    {
        ExportSink sink(target, allowDuplicates);
        return RunIntake(sources, options, sink, onOutcome, cancel);
    }

    void SetUp() override
    {
        options.settings.StartField = "item=";
        options.settings.DateOption = 0;
        options.threads = 2;
        ::mkdir(dir.file("forms").c_str(), 0755);
        WriteFile(dir.file("forms/01.eml"), Message("one@x", "item=Chair&qty=1"));
        WriteFile(dir.file("forms/02.eml"), Message("", "item=Lamp&qty=2"));
        WriteFile(dir.file("forms/03.eml"), Message("one@x", "item=Chair&qty=1"));  // sent twice
        WriteFile(dir.file("forms/04.eml"), Message("four@x", "Hello, no form here."));
        WriteFile(dir.file("forms/.hidden"), Message("", "item=Hidden"));
        std::string mbox;
        for (const auto& [id, body] : std::vector<std::pair<std::string, std::string>>{
                 {"two@x", "item=Lamp&qty=2"},  // a new ID: not a duplicate of 02.eml
                 {"", "item=Lamp&qty=2"},       // no ID, the same section as 02.eml: a duplicate
                 {"five@x", "thanks"},
                 {"six@x", "item=Desk&qty=6"}})
            mbox += "From form@example.org Mon Dec 14 10:00:00 2026\n" + Message(id, body) + "\n";
        WriteFile(dir.file("orders.mbox"), mbox);
    }

    std::vector<BatchSource> Sources()
    {
        std::vector<BatchSource> all;
        for (const std::string& path : {dir.file("forms"), dir.file("orders.mbox")}) {
            Status listed = Status::FromErrno(EIO);
            std::vector<BatchSource> some = MessagesOf(path, listed);
            EXPECT_TRUE(listed.ok()) << path;
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }
};

TEST_F(BatchExport, ExportsInOrderAndLeavesOutDuplicatesAndFailures)
{
    const std::vector<BatchSource> sources = Sources();
    ASSERT_EQ(sources.size(), 8u);
    EXPECT_EQ(sources[0].Name(), dir.file("forms/01.eml"));
    EXPECT_EQ(sources[7].Name(), dir.file("orders.mbox") + ": message 4");

    ExportTarget target(dir.file("Orders.txt"));
    std::vector<std::string> heard;
    const IntakeCounts counts = Run(sources, target, [&](const IntakeOutcome& o) {
        heard.push_back(std::to_string(o.index) + " " +
                        (o.outcome == Outcome::Exported    ? "line " + std::to_string(o.line)
                         : o.outcome == Outcome::Duplicate ? std::string("duplicate")
                                                           : OutcomeText(o)));
    });
    const std::string notFound = "the First Field Label \"item=\" was not found in this e-mail";
    EXPECT_EQ(heard, (std::vector<std::string>{"0 line 1", "1 line 2", "2 duplicate", "3 " + notFound, "4 line 3",
                                                "5 duplicate", "6 " + notFound, "7 line 4"}));
    EXPECT_EQ(counts.exported, 4u);
    EXPECT_EQ(counts.duplicates, 2u);
    EXPECT_EQ(counts.failed, 2u);
    EXPECT_FALSE(counts.cancelled);
    EXPECT_EQ(ReadFile(dir.file("Orders.txt")),
              "\"Chair\",\"1\"\r\n\"Lamp\",\"2\"\r\n\"Lamp\",\"2\"\r\n\"Desk\",\"6\"\r\n");
    const std::string index = ReadFile(dir.file("Orders.txt.idx"));
    EXPECT_EQ(Lines(index), 4u);
    EXPECT_EQ(index.rfind("0 id:one@x\n", 0), 0u);

    // Again, in another run: nothing new.
    ExportTarget again(dir.file("Orders.txt"));
    const IntakeCounts second = Run(sources, again);
    EXPECT_EQ(second.exported, 0u);
    EXPECT_EQ(second.duplicates, 6u);
    EXPECT_EQ(Lines(ReadFile(dir.file("Orders.txt"))), 4u);

    // Duplicates allowed: every record goes in.
    allowDuplicates = true;
    EXPECT_EQ(Run(sources, again).exported, 6u);
    EXPECT_EQ(Lines(ReadFile(dir.file("Orders.txt"))), 10u);
}

TEST_F(BatchExport, CancelStopsAfterTheCurrentRecord)
{
    const std::vector<BatchSource> sources = Sources();
    ExportTarget target(dir.file("Orders.txt"));
    std::atomic<bool> cancel{false};
    std::size_t heard = 0;
    const IntakeCounts counts = Run(
        sources, target,
        [&](const IntakeOutcome&) {
            if (++heard == 2)
                cancel = true;
        },
        &cancel);
    EXPECT_TRUE(counts.cancelled);
    EXPECT_EQ(heard, 2u);
    EXPECT_EQ(ReadFile(dir.file("Orders.txt")), "\"Chair\",\"1\"\r\n\"Lamp\",\"2\"\r\n");
    EXPECT_EQ(Lines(ReadFile(dir.file("Orders.txt.idx"))), 2u);
}

// Many messages are made a group at a time on the workers: the order, the records and a cancel
// in the middle of a group are the same whatever the number of workers.
TEST_F(BatchExport, ManyMessagesInOrderAndACancelInsideAGroup)
{
    constexpr std::size_t kMessages = 300;
    std::vector<BatchSource> sources;
    for (std::size_t i = 0; i < kMessages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/%03zu.eml", i);
        if (i == 0)
            ::mkdir(dir.file("many").c_str(), 0755);
        // Every seventh has no response: a failure between records.
        WriteFile(dir.file(name), Message("m" + std::to_string(i) + "@x",
                                          i % 7 == 3 ? "no form" : "item=Chair&qty=" + std::to_string(i)));
        sources.push_back({dir.file(name), std::nullopt});
    }
    sources.push_back({dir.file("many/gone.eml"), std::nullopt});  // the last one unreadable
    for (const unsigned threads : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        options.threads = threads;
        for (const std::size_t cancelAt : {std::size_t(0), std::size_t(137)}) {  // 0: no cancel
            SCOPED_TRACE(cancelAt);
            const std::string file = dir.file("Many" + std::to_string(threads) + "_" + std::to_string(cancelAt) + ".txt");
            ExportTarget target(file);
            std::atomic<bool> cancel{false};
            std::vector<std::size_t> order;
            std::string expected;
            bool namesMatch = true;
            const IntakeCounts counts = Run(
                sources, target,
                [&](const IntakeOutcome& o) {
                    namesMatch = namesMatch && o.index < sources.size() && o.name == sources[o.index].Name();
                    order.push_back(o.index);
                    if (o.outcome == Outcome::Exported)
                        expected += "\"Chair\",\"" + std::to_string(o.index) + "\"\r\n";
                    if (order.size() == cancelAt)
                        cancel = true;
                },
                &cancel);
            const std::size_t heard = cancelAt ? cancelAt : sources.size();
            ASSERT_EQ(order.size(), heard);
            for (std::size_t i = 0; i < heard; ++i)
                ASSERT_EQ(order[i], i);
            EXPECT_TRUE(namesMatch);
            EXPECT_EQ(counts.cancelled, cancelAt != 0);
            EXPECT_EQ(counts.exported + counts.duplicates + counts.failed, heard);
            EXPECT_EQ(counts.failed, (heard + 3) / 7 + (cancelAt ? 0 : 1));
            EXPECT_EQ(ReadFile(file), expected);
            EXPECT_EQ(Lines(ReadFile(file + ".idx")), counts.exported);
        }
    }
}

TEST_F(BatchExport, UnreadableAndMissingSources)
{
    Status listed;
    EXPECT_TRUE(MessagesOf(dir.file("nothing"), listed).empty());
    EXPECT_EQ(listed.code(), ENOENT);
    const std::vector<BatchSource> sources{{dir.file("gone.eml"), std::nullopt}, {dir.file("forms"), std::nullopt}};
    ExportTarget target(dir.file("Orders.txt"));
    std::vector<std::string> reasons;
    const IntakeCounts counts = Run(sources, target, [&](const IntakeOutcome& o) { reasons.push_back(OutcomeText(o)); });
    EXPECT_EQ(counts.failed, 2u);
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0], "unreadable: No such file or directory");
    EXPECT_EQ(reasons[1].rfind("unreadable: ", 0), 0u) << reasons[1];
}

}  // namespace

// The one choice of what to parse, shared by kestrune-cli parse, Parse All and a watched folder.
TEST(ResponseToParse, TheSectionElseTheBodyAndTheMessageIdElseAHash)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string startField;
        bool whole;
        std::optional<std::string> text;  // what is parsed; nothing when no response is found
        std::string identity;             // empty: the hash of the text
    };
    const std::string body = "Thanks!\r\nitem=Chair\r\ncity=Springfield\r\n";
    const Case cases[] = {
        {"section from the label", Message("a@b", body), "item=", false, "item=Chair\r\ncity=Springfield\r\n",
         "id:a@b"},
        // URL-encoded (the default EndTag "&"): the body ends at its first empty line after a field.
        {"no label set: the body", Message("a@b", body), "", false, body, "id:a@b"},
        {"label not found", Message("a@b", body), "name=", false, std::nullopt, ""},
        {"whole: the body, never the headers", Message("a@b", body), "item=", true, body, "id:a@b"},
        {"no label set: the body up to the footer", Message("a@b", "item=Chair&qty=2\r\n\r\nSent from my iPhone\r\n"),
         "", false, "item=Chair&qty=2\r\n", "id:a@b"},
        {"no Message-ID: a hash", Message("", body), "item=", false, "item=Chair\r\ncity=Springfield\r\n", ""},
        {"no message: the whole text", "item=Chair\r\nMessage-ID: <x@y>\r\n", "", false,
         "item=Chair\r\nMessage-ID: <x@y>\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseSettings settings;
        settings.StartField = c.startField;
        const LoadedEmail email = LoadEmailText(c.bytes, settings.StartField);
        const auto response = ResponseToParse(email, settings, c.whole);
        ASSERT_EQ(response.has_value(), c.text.has_value());
        if (!response)
            continue;
        EXPECT_EQ(response->text, *c.text);
        EXPECT_EQ(response->Identity(), c.identity.empty() ? ResponseIdentity("", *c.text) : c.identity);
        // The section the loader found gives the same.
        const auto viaFound = ResponseToParse(email, FindResponseSection(email, settings), settings, c.whole);
        ASSERT_TRUE(viaFound.has_value());
        EXPECT_EQ(viaFound->text, response->text);
    }
}

// Every outcome, in the words that every path says it in.
TEST(Intake, EveryOutcomeSaidInOneVocabulary)
{
    TempDir mail, home;
    for (const test::IntakeCase& c : test::IntakeCases())
        WriteFile(mail.file(c.file), c.message);
    Status listed;
    std::vector<BatchSource> sources = MessagesOf(mail.path(), listed);
    ASSERT_TRUE(listed.ok());
    sources.push_back({mail.file("5-gone.eml"), std::nullopt});
    IntakeOptions options;
    options.settings.StartField = "item";
    options.settings.DateOption = 0;
    ExportTarget target(home.file("Orders.txt"));
    ExportSink sink(target, false);
    std::vector<std::string> said, want;
    const IntakeCounts counts = RunIntake(sources, options, sink, [&](const IntakeOutcome& o) {
        said.push_back(o.outcome == Outcome::Exported    ? "exported"
                       : o.outcome == Outcome::Duplicate ? "duplicate"
                                                         : OutcomeText(o));
    });
    for (const test::IntakeCase& c : test::IntakeCases())
        want.push_back(c.said);
    want.push_back("unreadable: No such file or directory");
    EXPECT_EQ(said, want);
    EXPECT_EQ(counts.Summary(), "1 exported, 1 skipped as duplicates, 3 failed");
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Chair\",\"1\"\r\n");
}

// The activity list says each outcome in the same words, names a mailbox's message from 1, and
// keeps only the latest entries, numbered on.
TEST(Activity, EachOutcomeSaidAndTheListBounded)
{
    struct Case {
        Outcome outcome;
        Status status;
        const char* said;
    };
    const Case cases[] = {
        {Outcome::Exported, {}, "exported"},
        {Outcome::Duplicate, {}, "duplicate"},
        {Outcome::Written, {}, "written"},
        {Outcome::NotAForm, {}, "not a form response"},
        {Outcome::Cancelled, {}, "cancelled"},
        {Outcome::NoResponse, {}, "failed: no response section found"},
        {Outcome::NothingToParse, {}, "failed: nothing to parse"},
        {Outcome::Unreadable, Status::FromErrno(ENOENT), "failed: unreadable: No such file or directory"},
    };
    for (const Case& c : cases) {
        IntakeOutcome o;
        o.outcome = c.outcome;
        o.status = c.status;
        EXPECT_EQ(OutcomeSaid(o), c.said);
    }

    IntakeOutcome taken;
    taken.outcome = Outcome::Exported;
    taken.form = "Orders";
    const ActivityEntry inBox = MakeActivityEntry(taken, "/mail/in.mbox", 4, "Watch Folder", "", 1000);
    EXPECT_EQ(inBox.SourceName(), "/mail/in.mbox: message 5");
    EXPECT_EQ(inBox.said, "exported");
    EXPECT_EQ(inBox.form, "Orders");
    EXPECT_EQ(MakeActivityEntry(taken, "/mail/a.eml", std::nullopt, "Parse All", "", 0).SourceName(), "/mail/a.eml");

    ActivityLog log(3);
    std::size_t dropped = 0;
    for (int i = 0; i < 5; ++i)
        dropped += log.Add(MakeActivityEntry(taken, "/mail/" + std::to_string(i) + ".eml", std::nullopt, "Parse All", "", i));
    EXPECT_EQ(dropped, 2u);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.added(), 5u);
    EXPECT_EQ(log[0].path, "/mail/2.eml");
    EXPECT_EQ(log[0].number, 3u);
    EXPECT_EQ(log[2].number, 5u);
    log.DropOldest(2);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/mail/4.eml");
    log.DropOldest(5);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ActivityLog().limit(), 10000u);
}

// A link planted in a watched folder or a Maildir is never read: a file outside the folder, which
// its owner may not show, must not reach the export file. Each link is said as left out.
TEST(Intake, LinksInAFolderOrMaildirAreNeverFollowed)
{
    TempDir secret, home;
    WriteFile(secret.file("shadow"), "item=secret&qty=9\n");
    const std::string order = "Message-ID: <o@x>\n\nitem=Chair&qty=1\n";
    for (const bool maildir : {false, true}) {
        SCOPED_TRACE(maildir ? "Maildir" : "folder");
        TempDir mail;
        std::string into = mail.path();
        if (maildir) {
            for (const char* sub : {"cur", "new", "tmp"})
                ::mkdir(mail.file(sub).c_str(), 0700);
            into = mail.file("cur/");
        }
        WriteFile(into + "1.eml", order);
        ASSERT_EQ(::symlink(secret.file("shadow").c_str(), (into + "2.eml").c_str()), 0);
        Status listed;
        const std::vector<BatchSource> sources = MessagesOf(mail.path(), listed);
        ASSERT_TRUE(listed.ok());
        IntakeOptions options;
        options.settings.StartField = "item";
        options.settings.DateOption = 0;
        ExportTarget target(home.file(maildir ? "Maildir.txt" : "Folder.txt"));
        ExportSink sink(target, false);
        std::vector<std::string> said;
        RunIntake(sources, options, sink, [&](const IntakeOutcome& o) {
            said.push_back(o.name.substr(o.name.rfind('/') + 1) + ": " + (IsFailure(o.outcome) ? OutcomeText(o) : "exported"));
        });
        EXPECT_EQ(said, (std::vector<std::string>{"1.eml: exported", "2.eml: unreadable: a symbolic link, not followed"}));
        EXPECT_EQ(ReadFile(target.path()), "\"Chair\",\"1\"\r\n");
    }
}

// A file of a watched folder is taken once complete: seen closed or moved in, or unchanged for a
// while. One being written is held back, and the watch is told to look again.
TEST(NewSources, AFileIsTakenOnlyOnceComplete)
{
    TempDir folder;
    WriteFile(folder.file("old.eml"), "item=old");
    Status status;
    NewSources sources(folder.path(), status);
    ASSERT_TRUE(status.ok());
    const auto names = [](const std::vector<BatchSource>& fresh) {
        std::vector<std::string> said;
        for (const BatchSource& source : fresh)
            said.push_back(source.path.substr(source.path.rfind('/') + 1));
        return said;
    };

    WriteFile(folder.file("writing.eml"), "item=Bob\n");  // its writer has not closed it yet
    EXPECT_TRUE(sources.Look(status).empty());
    EXPECT_TRUE(sources.Waiting());

    sources.Completed("writing.eml");  // closed after writing
    std::vector<BatchSource> fresh = sources.Look(status);
    EXPECT_EQ(names(fresh), std::vector<std::string>{"writing.eml"});
    EXPECT_FALSE(sources.Waiting());
    sources.Seen(fresh.front());

    // Found by a rescan, untouched for longer than a moment: complete.
    WriteFile(folder.file("settled.eml"), "item=Ann\n");
    const timespec past[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.file("settled.eml").c_str(), past, 0), 0);
    EXPECT_EQ(names(sources.Look(status)), std::vector<std::string>{"settled.eml"});
    EXPECT_FALSE(sources.Waiting());
}

// A watched mbox knows its messages by what they hold: a mail program that expunges one rewrites
// the file and moves the rest up, and the next new message must still be taken.
TEST(NewSources, AnMboxRewrittenOrReplacedLosesNoNewMessage)
{
    TempDir folder;
    const auto message = [](const std::string& id) {
        return "From form@example.org Thu Dec 17 10:00:00 2026\nMessage-ID: <" + id + "@x>\n\nitem=" + id + "\n\n";
    };
    const std::string mbox = folder.file("Forms.mbox");
    WriteFile(mbox, message("a") + message("b"));
    Status status;
    NewSources sources(mbox, status);
    ASSERT_TRUE(status.ok());
    const auto taken = [&] {
        std::vector<std::string> ids;
        for (const BatchSource& source : sources.Look(status)) {
            sources.Seen(source);
            ids.push_back(source.Name());
        }
        return ids;
    };
    EXPECT_TRUE(taken().empty());

    // "a" expunged, "c" arriving: c stands where b stood before.
    WriteFile(mbox, message("b") + message("c"));
    EXPECT_EQ(taken(), std::vector<std::string>{mbox + ": message 2"});
    EXPECT_TRUE(taken().empty());

    // Replaced by a new file of the same name.
    WriteFile(folder.file("new.mbox"), message("b") + message("c") + message("d"));
    ASSERT_EQ(::rename(folder.file("new.mbox").c_str(), mbox.c_str()), 0);
    EXPECT_EQ(taken(), std::vector<std::string>{mbox + ": message 3"});
}

// A form is chosen from a message's bytes as read (the batch: decoded only for a form whose
// StartField they may hold) as from the message decoded (the parse window): the same form, for
// each way a mailer writes the body.
TEST(ChooseForm, TheBytesAndTheDecodedMessageChooseAlike)
{
    FormSet forms;
    Form byLabel;
    byLabel.name = "Survey";
    byLabel.settings.StartField = "rating=";
    byLabel.fields = {{"rating", {}}};
    Form bySubject;
    bySubject.name = "Orders";
    bySubject.subject = "order";
    bySubject.fields = {{"item", {}}};
    forms.forms = {byLabel, bySubject};
    const std::string head = "From: form@example.org\r\nMIME-Version: 1.0\r\n";
    struct Case {
        const char* name;
        std::string message;
        std::optional<std::size_t> form;
    };
    const Case cases[] = {
        {"plain", head + "Subject: Survey\r\nContent-Type: text/plain\r\n\r\nrating=5&why=ok\r\n", 0},
        {"quoted-printable", head + "Subject: Survey\r\nContent-Type: text/plain\r\n"
                                    "Content-Transfer-Encoding: quoted-printable\r\n\r\nrating=3D5&why=3Dok\r\n", 0},
        {"base64", head + "Subject: Survey\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                          "cmF0aW5nPTUmd2h5PW9r\r\n", 0},
        {"the label in a header only", head + "Subject: rating=5\r\nContent-Type: text/plain\r\n\r\nhello\r\n",
         std::nullopt},
        {"by its subject", head + "Subject: New Order\r\nContent-Type: text/plain\r\n\r\nitem=Chair\r\n", 1},
        {"neither", head + "Subject: Hello\r\nContent-Type: text/plain\r\n\r\nhello\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormChoice fromBytes = ChooseForm(forms, ReadMessageHead(c.message), FormProbe{c.message});
        const LoadedEmail email = LoadEmailText(c.message, "");
        const FormChoice fromEmail =
            ChooseForm(forms, ReadMessageHead(HeaderBlock(email)), FormProbe{{}, &email});
        EXPECT_EQ(fromBytes.form, c.form);
        EXPECT_EQ(fromEmail.form, c.form);
    }
}
