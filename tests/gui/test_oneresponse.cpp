// SPDX-License-Identifier: GPL-3.0-or-later
// One message, one response, whichever way it is taken: F12 (and F8) in the parse window, Parse All
// "By form", and kestrune-cli parse --route give the same form, fields, record and identity, and
// say the same outcome, for each message of a table.

#include <QDialog>
#include <QStatusBar>
#include <QtTest>

#include "guitest.h"
#include "app/activitylist.h"
#include "app/commands/emailloader.h"
#include "app/commands/exportcommands.h"
#include "app/dialogs/openfile.h"
#include "app/singledisplay.h"
#include "extract/exportindex.h"
#include "extract/extractreader.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Two forms that both take an order sent to leads@: the first of them, Orders, takes it.
const std::string kIni = "[SingleParse]\r\nEndTag=&\r\nLabelEnd==\r\nStartField=item=\r\nDateOption=0\r\n\r\n"
                         "[Form Orders]\r\nSubject=order\r\nStartField=item=\r\nExport=Orders.txt\r\n"
                         "Field1=item\r\nField2=name\r\n\r\n"
                         "[Form Leads]\r\nTo=leads@example.com\r\nExport=Leads.txt\r\nField1=name\r\n";

struct Case {
    const char* name;
    std::string to, subject, body;
    bool twice;  // taken a second time: the second is the duplicate
};

const Case kCases[] = {
    {"good", "shop@example.com", "Order 1", "item=Chair&name=Ann", false},
    {"no section", "shop@example.com", "Order 2", "name=Bob", false},
    {"two forms", "leads@example.com", "Order 3", "item=Lamp&name=Cy", false},
    {"a form's new field", "shop@example.com", "Order 4", "item=Desk&name=Di&colour=red", false},
    {"a duplicate", "shop@example.com", "Order 5", "item=Sofa&name=Ed", true},
};

std::string Message(const Case& c)
{
    return "From: Web Form <form@example.org>\r\nTo: " + c.to + "\r\nSubject: " + c.subject +
           "\r\nMessage-ID: <order-" + c.subject.substr(6) + "@web.example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + c.body + "\r\n";
}

// A form the counts do not name.
const std::string kNotSaid = "(not said)";

// What one way of taking the message made of it.
struct Seen {
    std::string form;     // the form that took it, or kNotSaid
    std::string headings; // the form's header file: its fields as the record places them
    std::string record;   // the last line of the form's export file
    bool identityKept = false;  // the response's identity is in the export file's index
    std::string said;     // what became of it, in the activity list's words
};

std::string LastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    const std::size_t at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// The form's files in the program folder, as the message left them.
void ReadFormFiles(const TempDir& home, const std::string& form, Seen& seen, const std::string& identity)
{
    const std::string file = home.file(form + ".txt");
    seen.headings = ReadFile(HeaderFilePath(file));
    seen.record = LastLine(ReadFile(file));
    seen.identityKept = !identity.empty() && ExportTarget(file).Contains(identity);
}

QString StatusBar(const GuiFixture& f)
{
    return Child<QStatusBar>(f.main, "statusBar")->currentMessage();
}

// F12, then F8; the response is the parse window's.
Seen ByParseWindow(const Case& c, std::string& identity)
{
    GuiFixture f(kIni);
    const std::string path = f.home.file("m.eml");
    WriteFile(path, Message(c));
    Singledisplay& w = f.main->EnsureParseWindow();
    Seen seen;
    for (int take = 0; take < (c.twice ? 2 : 1); ++take) {
        if (!LoadEmailPath(f.state, f.platform, w, Q(path)))
            return seen;
        f.main->ParseResponse();
        if (!f.state.Parsed) {
            seen.form = w.FormName();
            // "The starting field label ..." as a sentence: the outcome's text is the same words.
            QString text = f.platform.boxes.empty() ? QString() : f.platform.boxes.back().text;
            text = text.left(1).toLower() + text.mid(1);
            text.chop(text.endsWith(u'.') ? 1 : 0);
            seen.said = "failed: " + text.toStdString();
            return seen;
        }
        seen.form = f.state.Parsed->formName;
        identity = f.state.Parsed->identity;
        const std::string record(f.state.RecordText());
        Export(f.state, f.platform, w, 0);
        const QString status = StatusBar(f);
        seen.said = status.startsWith(QStringLiteral("Exported by form")) ? "exported"
                    : status.startsWith(QStringLiteral("Not exported: already in")) ? "duplicate"
                                                                    : status.toStdString();
        ReadFormFiles(f.home, seen.form, seen, identity);
        // The record F12 made is the one F8 appended.
        if (seen.said == "exported" && seen.record != record)
            seen.record = "F12: " + record + " F8: " + seen.record;
    }
    return seen;
}

// Parse All "By form" on a folder holding the message.
Seen ByParseAll(const Case& c, const std::string& identity)
{
    GuiFixture f(kIni);
    TempDir mail;
    WriteFile(mail.file("m.eml"), Message(c));
    Seen seen;
    for (int take = 0; take < (c.twice ? 2 : 1); ++take) {
        Openfile& dialog = f.main->EnsureOpenDialog();
        if (!dialog.SetDirPath(Q(mail.path())))
            return seen;
        Singledisplay& w = f.main->EnsureParseWindow();
        f.platform.chooseAnswers = {3};  // Export1, 2, 3, By form, Save As...
        if (!Trigger(w, "mnuParseAll"))
            return seen;
        if (!QTest::qWaitFor([&] { return f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary")) != nullptr; }))
            return seen;
        delete f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary"));
        // The run ends with its summary.
        if (!QTest::qWaitFor([&] { return !f.main->ParseAllInProgress(); }))
            return seen;
    }
    f.state.Activity->Flush();
    const ActivityEntry& last = f.state.Activity->Entry(f.state.Activity->rowCount() - 1);
    seen.form = last.form;
    seen.said = last.said;
    if (last.outcome == Outcome::Exported || last.outcome == Outcome::Duplicate)
        ReadFormFiles(f.home, seen.form, seen, identity);
    return seen;
}

// kestrune-cli parse --route; what became of the message from its summary and its standard error.
Seen ByCli(const Case& c, const std::string& identity)
{
    TempDir home;
    WriteFile(home.file("kestrune.ini"), kIni);
    const std::string path = home.file("m.eml");
    WriteFile(path, Message(c));
    Seen seen;
    seen.form = kNotSaid;
    CommandRun run;
    for (int take = 0; take < (c.twice ? 2 : 1); ++take)
        run = RunCommand("KESTRUNE_HOME=" + ShellQuote(home.path()) + " " + ShellQuote(KESTRUNE_CLI) +
                             " parse --route --summary " + ShellQuote(path),
                         home);
    // Each line "kestrune-cli: ...": what could not be decoded or was noticed, a failure, then the counts.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.err.size();) {
        const std::size_t end = std::min(run.err.find('\n', at), run.err.size());
        std::string line = run.err.substr(at, end - at);
        if (line.rfind("kestrune-cli: ", 0) == 0)
            line.erase(0, 14);
        lines.push_back(std::move(line));
        at = end + 1;
    }
    const std::string counts = lines.empty() ? std::string() : lines.back();
    if (counts.find(", 1 failed") != std::string::npos) {
        seen.said = lines.size() > 1 ? "failed: " + lines[lines.size() - 2].substr(path.size() + 2) : counts;
        return seen;
    }
    seen.said = counts.rfind("1 exported", 0) == 0 ? "exported"
                : counts.find("1 skipped") != std::string::npos ? "duplicate"
                                                                 : counts;
    // The counts name the form of a response exported (not of a duplicate).
    if (const std::size_t open = counts.find('('); open != std::string::npos)
        seen.form = counts.substr(open + 1, counts.find(':', open) - open - 1);
    else
        seen.form = kNotSaid;
    ReadFormFiles(home, seen.form == kNotSaid ? "Orders" : seen.form, seen, identity);
    return seen;
}

}  // namespace

class OneResponseTest : public QObject {
    Q_OBJECT
private slots:
    void sameResponseEveryWay_data();
    void sameResponseEveryWay();
};

void OneResponseTest::sameResponseEveryWay_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        QTest::newRow(kCases[i].name) << static_cast<int>(i);
}

void OneResponseTest::sameResponseEveryWay()
{
    QFETCH(int, index);
    const Case& c = kCases[static_cast<std::size_t>(index)];
    std::string identity;
    const Seen window = ByParseWindow(c, identity);
    const Seen all = ByParseAll(c, identity);
    const Seen cli = ByCli(c, identity);
    for (const Seen* other : {&all, &cli}) {
        if (other->form != kNotSaid)
            QCOMPARE(Q(other->form), Q(window.form));
        QCOMPARE(Q(other->headings), Q(window.headings));
        QCOMPARE(Q(other->record), Q(window.record));
        QCOMPARE(other->identityKept, window.identityKept);
        QCOMPARE(Q(other->said), Q(window.said));
    }
    // And each case is what it stands for.
    switch (index) {
    case 0: QCOMPARE(Q(window.record), QStringLiteral(R"("Chair","Ann")")); break;
    case 1: QCOMPARE(Q(window.said), QStringLiteral("failed: the First Field Label \"item=\" was not found in this e-mail")); break;
    case 2: QCOMPARE(Q(window.form), QStringLiteral("Orders")); break;
    case 3: QCOMPARE(Q(window.headings), QStringLiteral("Item\r\nName\r\nColour\r\n")); break;
    case 4: QCOMPARE(Q(window.said), QStringLiteral("duplicate")); break;
    }
    if (index != 1) {
        QVERIFY(window.identityKept);
        QCOMPARE(Q(window.said), index == 4 ? QStringLiteral("duplicate") : QStringLiteral("exported"));
    }
}

QTEST_MAIN(OneResponseTest)
#include "test_oneresponse.moc"
