// SPDX-License-Identifier: GPL-3.0-or-later
// Parse All: a folder or a mailbox into one export file, on a worker thread, with its summary.

#include <QCheckBox>
#include <QDialog>
#include <QTableView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>

#include "guitest.h"
#include "app/activitylist.h"
#include "app/commands/emailloader.h"
#include "app/commands/folderwatch.h"
#include "app/commands/parseall.h"
#include "app/dialogs/openfile.h"
#include "app/singledisplay.h"
#include "app/toolbar.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

const std::string kIni = "[SingleParse]\r\nStartField=item=\r\nDateOption=0\r\n";
// The settings of the table of inputs every path takes (test::IntakeCases).
const std::string kTableIni = "[SingleParse]\r\nStartField=item\r\nEndTag=&\r\nLabelEnd==\r\nDateOption=0\r\n";

std::string Message(const std::string& id, const std::string& body)
{
    return "From: Web Form <form@example.org>\r\nSubject: Order\r\n" +
           (id.empty() ? std::string() : "Message-ID: <" + id + ">\r\n") + "\r\n" + body + "\r\n";
}

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

QDialog* Summary(GuiFixture& f)
{
    return f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary"));
}

// The summary's list of failures, each "message: outcome" as its two columns show them.
QStringList FailedShown(QDialog* summary)
{
    const ActivityView* view = Child<ActivityView>(summary, "viewFailed");
    QStringList shown;
    for (int row = 0; row < view->Rows(); ++row)
        shown << ActivityModel::ColumnText(view->EntryAt(row), ActivityModel::kSource) + QStringLiteral(": ") +
                     ActivityModel::ColumnText(view->EntryAt(row), ActivityModel::kOutcome);
    return shown;
}

}  // namespace

class ParseAllTest : public QObject {
    Q_OBJECT
private slots:
    void folderWithADuplicateAndAFailure();
    void notificationsOfFormTools();
    void mailboxFromTheMessageShown();
    void cancelStopsWithEveryLineWhole();
    void closingTheWindowDuringARun();
    void nothingToParseOrCancelled();
    void watchFolderExportsArrivingMessages();
    void parseAllSaysWhatEveryPathSays();
    void watchFolderSaysWhatEveryPathSays();
    void activityListNamesEveryMessageTaken();
    void theParseWindowClosedDuringAWatchOrARun();
    void activityListKeepsTheLatest();
    void countsAreGroupedAsTheLocaleDoes();
};

void ParseAllTest::folderWithADuplicateAndAFailure()
{
    GuiFixture f(kIni);
    TempDir mail;
    WriteFile(mail.file("01.eml"), Message("a@x", "item=Chair&qty=1"));
    WriteFile(mail.file("02.eml"), Message("", "item=Lamp&qty=2"));
    WriteFile(mail.file("03.eml"), Message("a@x", "item=Chair&qty=1"));  // sent twice
    WriteFile(mail.file("04.eml"), Message("d@x", "Just a question, no form."));
    std::string mbox;
    for (const char* body : {"item=Desk&qty=3", "item=Lamp&qty=2"})  // the second: a duplicate of 02.eml
        mbox += "From form@example.org Mon Dec 14 10:00:00 2026\n" + Message("", body) + "\n";
    WriteFile(mail.file("05.mbox"), mbox);
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    QCOMPARE(dialog.Count(), 5);
    Singledisplay& w = f.main->EnsureParseWindow();

    f.platform.chooseAnswers = {0};  // Export1.txt
    QVERIFY(Trigger(w, "mnuParseAll"));
    QVERIFY(f.platform.boxes.empty());  // nothing selected: from the first, without asking
    QCOMPARE(f.platform.chooses.size(), std::size_t(1));
    QCOMPARE(f.platform.chooses[0].back(), QStringLiteral("Save As..."));
    QTRY_VERIFY(Summary(f) != nullptr);
    QDialog* summary = Summary(f);
    QCOMPARE(Child<QLabel>(summary, "lblSummaryCounts")->text(),
             QStringLiteral("3 records exported to ") + Q(f.home.file("Export1.txt")) + QStringLiteral("\n2 skipped as already exported\n1 failed"));
    QCOMPARE(FailedShown(summary),
             QStringList{Q(mail.file("04.eml")) + QStringLiteral(": failed: the First Field Label \"item=\" was not found in this e-mail")});
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"Chair\",\"1\"\r\n\"Lamp\",\"2\"\r\n\"Desk\",\"3\"\r\n"));
    QCOMPARE(Lines(ReadFile(f.home.file("Export1.txt.idx"))), std::size_t(3));
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
             QStringLiteral("Parse All: 3 exported to Export1.txt, 2 duplicates, 1 failed"));

    // A failed message opens in the parse window by double-click.
    Child<ActivityView>(summary, "viewFailed")->Open(0);
    QCOMPARE(w.Caption(), Q(mail.file("04.eml")));
    summary->close();
    QTRY_VERIFY(Summary(f) == nullptr);

    // Again into a new file through Save As: .txt added, every record in, the index beside it.
    f.platform.chooseAnswers = {3};
    f.platform.saveAnswers = {Q(f.home.file("Batch"))};
    QVERIFY(Trigger(w, "mnuParseAll"));
    QTRY_VERIFY(Summary(f) != nullptr);
    QCOMPARE(Lines(ReadFile(f.home.file("Batch.txt"))), std::size_t(3));
    QCOMPARE(Lines(ReadFile(f.home.file("Batch.txt.idx"))), std::size_t(3));
    Summary(f)->close();
}

void ParseAllTest::mailboxFromTheMessageShown()
{
    GuiFixture f(kIni);
    TempDir mail;
    std::string mbox;
    for (int i = 1; i <= 4; ++i)
        mbox += "From form@example.org Mon Dec 14 10:00:00 2026\n" +
                Message("m" + std::to_string(i) + "@x", "item=Item" + std::to_string(i)) + "\n";
    WriteFile(mail.file("orders.mbox"), mbox);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail.file("orders.mbox"))));
    f.state.Mailbox->current = 2;  // the third message is shown
    QVERIFY(ShowMailboxMessage(f.state, f.platform, w));

    for (const int answer : {0, 1}) {  // Begin with the E-mail Shown, Begin with the First
        f.platform.choices.clear();
        f.platform.choiceAnswers = {answer};
        f.platform.chooseAnswers = {0};
        QVERIFY(Trigger(w, "mnuParseAll"));
        QVERIFY(f.platform.boxes.empty());
        QCOMPARE(f.platform.choices.size(), std::size_t(1));
        QCOMPARE(f.platform.choices[0].text,
                 QStringLiteral("Parse All: begin with the e-mail shown (3 of 4) or with the first of all 4?"));
        QCOMPARE(f.platform.choices[0].buttons,
                 (QStringList{QStringLiteral("Begin with the E-mail &Shown"), QStringLiteral("Begin with the &First")}));
        QCOMPARE(f.platform.choices[0].defaultButton, 0);
        QTRY_VERIFY(Summary(f) != nullptr);
        Summary(f)->close();
        QTRY_VERIFY(Summary(f) == nullptr);
    }
    // Cancel starts nothing.
    f.platform.choiceAnswers = {-1};
    QVERIFY(Trigger(w, "mnuParseAll"));
    QCOMPARE(f.platform.chooses.size(), std::size_t(2));  // no export file asked for
    QVERIFY(!f.main->ParseAllInProgress());
    // The shown one: messages 3 and 4; then the first: from the first, 3 and 4 being duplicates.
    QCOMPARE(ReadFile(f.home.file("Export1.txt")),
             std::string("\"Item3\"\r\n\"Item4\"\r\n\"Item1\"\r\n\"Item2\"\r\n"));
}

void ParseAllTest::cancelStopsWithEveryLineWhole()
{
    GuiFixture f(kIni);
    TempDir mail;
    constexpr int kMessages = 3000;
    std::string mbox;
    for (int i = 0; i < kMessages; ++i)
        mbox += "From form@example.org Mon Dec 14 10:00:00 2026\n" +
                Message(std::to_string(i) + "@x", "item=" + std::string(200, 'x') + "&n=" + std::to_string(i)) + "\n";
    WriteFile(mail.file("big.mbox"), mbox);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail.file("big.mbox"))));
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(w, "mnuParseAll"));
    QProgressDialog* progress = f.main->findChild<QProgressDialog*>(QStringLiteral("dlgParseAllProgress"));
    QVERIFY(progress);
    QVERIFY(progress->labelText().startsWith(QStringLiteral("message ")));
    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    cancel->click();
    QTRY_VERIFY(Summary(f) != nullptr);
    QVERIFY(Child<QLabel>(Summary(f), "lblSummaryCounts")->text().endsWith(QStringLiteral("0 failed\nCancelled before the end.")));
    const QString status = Child<QStatusBar>(f.main, "statusBar")->currentMessage();
    QVERIFY2(status.startsWith(QStringLiteral("Parse All (cancelled): ")) && status.endsWith(QStringLiteral(", 0 failed")), qPrintable(status));
    const std::string all = ReadFile(f.home.file("Export1.txt"));
    const std::size_t lines = Lines(all);
    QVERIFY(lines < std::size_t(kMessages));
    QVERIFY(all.empty() || all.substr(all.size() - 2) == "\r\n");
    for (std::size_t from = 0; from < all.size();) {
        const std::size_t end = all.find("\r\n", from);
        QCOMPARE(all.substr(from, 204), "\"" + std::string(200, 'x') + "\",\"");
        from = end + 2;
    }
    QCOMPARE(Lines(ReadFile(f.home.file("Export1.txt.idx"))), lines);
    Summary(f)->close();
}

void ParseAllTest::closingTheWindowDuringARun()
{
    // The run stops after the record being written; the index matches the file.
    GuiFixture f(kIni);
    TempDir mail;
    std::string mbox;
    for (int i = 0; i < 3000; ++i)
        mbox += "From form@example.org Mon Dec 14 10:00:00 2026\n" + Message(std::to_string(i) + "@x", "item=x&n=" + std::to_string(i)) + "\n";
    WriteFile(mail.file("big.mbox"), mbox);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail.file("big.mbox"))));
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(w, "mnuParseAll"));
    QVERIFY(f.main->ParseAllInProgress());
    f.main.reset();
    const std::string all = ReadFile(f.home.file("Export1.txt"));
    QVERIFY(all.empty() || all.substr(all.size() - 2) == "\r\n");
    QCOMPARE(Lines(ReadFile(f.home.file("Export1.txt.idx"))), Lines(all));
}

void ParseAllTest::nothingToParseOrCancelled()
{
    GuiFixture f(kIni);
    TempDir mail;
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    Singledisplay& w = f.main->EnsureParseWindow();
    // The toolbar's button does the same as the menu item.
    QCOMPARE(TipTextOf(ToolbarButton::ParseAll), QStringLiteral("Parse All"));
    QTest::mouseClick(Child<PictureButton>(f.main, "parseAllButton"), Qt::LeftButton);
    QVERIFY(f.platform.chooses.empty());
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
             QStringLiteral("Parse All: no e-mail to parse. Open a folder or a mailbox first."));
    Child<QStatusBar>(f.main, "statusBar")->clearMessage();
    QVERIFY(Trigger(w, "mnuParseAll"));
    QVERIFY(f.platform.chooses.empty());
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
             QStringLiteral("Parse All: no e-mail to parse. Open a folder or a mailbox first."));

    TempDir other;
    WriteFile(other.file("01.eml"), Message("a@x", "item=Chair"));
    QVERIFY(dialog.SetDirPath(Q(other.path())));
    QVERIFY(Trigger(w, "mnuParseAll"));  // the list is cancelled
    QCOMPARE(f.platform.chooses.size(), std::size_t(1));
    QVERIFY(f.main->findChild<QProgressDialog*>(QStringLiteral("dlgParseAllProgress")) == nullptr);
    QVERIFY(!FileExists(f.home.file("Export1.txt")));
}

void ParseAllTest::watchFolderExportsArrivingMessages()
{
    GuiFixture f(kIni);
    TempDir mail, outside;
    WriteFile(mail.file("old.eml"), Message("old@x", "item=Old"));  // there before: left alone
    // Delivered as mail programs do: written elsewhere, then moved in.
    auto deliver = [&](const std::string& name, const std::string& bytes) {
        WriteFile(outside.file(name), bytes);
        QCOMPARE(::rename(outside.file(name).c_str(), mail.file(name).c_str()), 0);
    };
    auto status = [&] { return Child<QStatusBar>(f.main, "statusBar")->currentMessage(); };
    const QString shown = FolderWatch::ShownPath(Q(mail.path()));
    Singledisplay& w = f.main->EnsureParseWindow();
    // Stop Watching is offered only while something is watched.
    const auto stopOffered = [&w] {
        emit Child<QMenu>(w, "mnuFile")->aboutToShow();
        return Child<QAction>(w, "mnuStopWatching")->isEnabled();
    };
    QVERIFY(!stopOffered());
    f.platform.folderAnswers = {Q(mail.path())};
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(w, "mnuWatchFolder"));
    QVERIFY(f.main->Watch() && f.main->Watch()->Watching());
    QVERIFY(stopOffered());
    QCOMPARE(f.platform.chooseTitles.back(), QStringLiteral("Watch Folder"));
    QCOMPARE(status(), QStringLiteral("Watching ") + shown + QStringLiteral(": 0 new responses exported"));

    deliver("a.eml", Message("a@x", "item=Chair"));
    QTRY_COMPARE(status(), QStringLiteral("Watching ") + shown + QStringLiteral(": 1 new response exported"));
    deliver("b.eml", Message("a@x", "item=Chair"));  // the same message again
    deliver("c.eml", Message("c@x", "item=Desk"));
    QTRY_COMPARE(status(), QStringLiteral("Watching ") + shown + QStringLiteral(": 2 new responses exported"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"Chair\"\r\n\"Desk\"\r\n"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt.idx")), std::string("0 id:a@x\n9 id:c@x\n"));

    QVERIFY(Trigger(w, "mnuStopWatching"));
    QCOMPARE(status(), QStringLiteral("Stopped watching: 2 new responses exported"));
    deliver("d.eml", Message("d@x", "item=Lamp"));
    QTest::qWait(500);
    QCOMPARE(Lines(ReadFile(f.home.file("Export1.txt"))), std::size_t(2));

    // Cancelling the folder dialog starts nothing.
    QVERIFY(Trigger(w, "mnuWatchFolder"));
    QVERIFY(!f.main->Watch()->Watching());
}

// Form tools' notification e-mails in a folder, with no settings: each is exported as kestrune-cli
// parse writes its record; a newsletter among them is no response.
void ParseAllTest::notificationsOfFormTools()
{
    GuiFixture f("");
    TempDir mail;
    std::string expected;
    for (const char* tool : {"gravity-forms-html", "jotform", "newsletter", "wpforms-plain"}) {
        const std::string path = mail.file(std::string(tool) + ".eml");
        QCOMPARE(RunCommand("python3 -c " + ShellQuote("import sys; sys.path.insert(0, sys.argv[1]); import notifications; "
                                                       "open(sys.argv[3], 'wb').write(notifications.CASES[sys.argv[2]][0]().as_bytes())") +
                                " " + ShellQuote(KESTRUNE_NOTIFICATIONS) + " " + tool + " " + ShellQuote(path),
                            f.home)
                     .status,
                 0);
        if (std::string_view(tool) != "newsletter")
            expected += RunCli(f.home, "parse " + ShellQuote(path));
    }
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuParseAll"));
    QTRY_VERIFY(Summary(f) != nullptr);
    QCOMPARE(FailedShown(Summary(f)), QStringList{Q(mail.file("newsletter.eml") + ": failed: nothing to parse")});
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), expected);
    Summary(f)->close();
}

// The table of inputs every path takes (kestrune-cli parse and watch among them): Parse All exports
// the same record and names each failure with the same words, an unreadable message among them.
void ParseAllTest::parseAllSaysWhatEveryPathSays()
{
    GuiFixture f(kTableIni);
    TempDir mail;
    for (const IntakeCase& c : IntakeCases())
        WriteFile(mail.file(c.file), c.message);
    WriteFile(mail.file("5-gone.eml"), "");
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    QCOMPARE(dialog.Count(), int(IntakeCases().size() + 1));
    QCOMPARE(std::remove(mail.file("5-gone.eml").c_str()), 0);  // gone once listed

    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuParseAll"));
    QTRY_VERIFY(Summary(f) != nullptr);
    QStringList said;
    for (const IntakeCase& c : IntakeCases()) {
        if (c.said != "exported" && c.said != "duplicate")
            said << Q(mail.file(c.file) + ": failed: " + c.said);
    }
    said << Q(mail.file("5-gone.eml")) + QStringLiteral(": failed: unreadable: No such file or directory");
    QCOMPARE(FailedShown(Summary(f)), said);
    QCOMPARE(Child<QLabel>(Summary(f), "lblSummaryCounts")->text(),
             QStringLiteral("1 record exported to ") + Q(f.home.file("Export1.txt")) + QStringLiteral("\n1 skipped as already exported\n3 failed"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"Chair\",\"1\"\r\n"));
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
             QStringLiteral("Parse All: 1 exported to Export1.txt, 1 duplicate, 3 failed"));
    Summary(f)->close();
}

// The same table arriving in a watched folder, one message at a time: the status bar names the
// last failure with the words every path uses.
void ParseAllTest::watchFolderSaysWhatEveryPathSays()
{
    GuiFixture f(kTableIni);
    TempDir mail, outside;
    const QString shown = FolderWatch::ShownPath(Q(mail.path()));
    f.platform.folderAnswers = {Q(mail.path())};
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuWatchFolder"));
    const FolderWatch* watch = f.main->Watch();
    QVERIFY(watch && watch->Watching());

    std::size_t taken = 0, failed = 0;
    QString lastFailure;
    for (const IntakeCase& c : IntakeCases()) {
        WriteFile(outside.file(c.file), c.message);
        QCOMPARE(::rename(outside.file(c.file).c_str(), mail.file(c.file).c_str()), 0);
        ++taken;
        QTRY_COMPARE(watch->Counts().exported + watch->Counts().duplicates + watch->Counts().failed, taken);
        if (c.said != "exported" && c.said != "duplicate") {
            ++failed;
            lastFailure = QStringLiteral(", %1 failed (%2: %3)").arg(failed).arg(Q(c.file), Q(c.said));
        }
        QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
                 QStringLiteral("Watching ") + shown + QStringLiteral(": 1 new response exported") + lastFailure);
    }
    QCOMPARE(watch->Counts().duplicates, std::size_t(1));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"Chair\",\"1\"\r\n"));
    // Root reads any file, so an unreadable one can be made here only for another user.
    if (::geteuid() != 0) {
        WriteFile(outside.file("5-locked.eml"), IntakeCases().front().message);
        QCOMPARE(::chmod(outside.file("5-locked.eml").c_str(), 0), 0);
        QCOMPARE(::rename(outside.file("5-locked.eml").c_str(), mail.file("5-locked.eml").c_str()), 0);
        QTRY_COMPARE(watch->Counts().failed, failed + 1);
        QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
                 QStringLiteral("Watching %1: 1 new response exported, %2 failed (5-locked.eml: unreadable: "
                                "Permission denied)")
                     .arg(shown)
                     .arg(failed + 1));
    }
}

// A watched mbox (chosen as a file in the folder dialog) and Parse All both list each message taken
// in the activity list: when, by which command, the message, what became of it. A double-click
// opens that message of the mailbox; a click on the status bar opens the list.
void ParseAllTest::activityListNamesEveryMessageTaken()
{
    GuiFixture f(kIni);
    TempDir mail;
    auto inBox = [](const std::string& id, const std::string& body) {
        return "From form@example.org Mon Dec 14 10:00:00 2026\n" + Message(id, body) + "\n";
    };
    const std::string box = mail.file("in.mbox");
    WriteFile(box, inBox("old@x", "item=Old"));  // there before: not taken
    Singledisplay& w = f.main->EnsureParseWindow();
    f.platform.folderAnswers = {Q(box)};
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(w, "mnuWatchFolder"));
    QCOMPARE(f.platform.folderFilesToo, (std::vector<bool>{true}));  // a file may be chosen
    QVERIFY(f.main->Watch() && f.main->Watch()->Watching());
    {
        std::string more = ReadFile(box) + inBox("a@x", "item=Chair") + inBox("b@x", "Just a question.");
        WriteFile(box + ".new", more);
        QCOMPARE(::rename((box + ".new").c_str(), box.c_str()), 0);
    }
    const FolderWatch* watch = f.main->Watch();
    QTRY_COMPARE(watch->Counts().exported + watch->Counts().failed, std::size_t(2));
    ActivityModel& activity = f.main->Activity();
    activity.Flush();
    QCOMPARE(activity.rowCount(), 2);
    auto row = [&](int r) {
        QStringList cells;
        for (int c = ActivityModel::kTakenBy; c < ActivityModel::kColumns; ++c)
            cells << activity.index(r, c).data().toString();
        return cells;
    };
    QCOMPARE(row(0), (QStringList{QStringLiteral("Watch Folder"), Q(box) + QStringLiteral(": message 2"), QStringLiteral("exported")}));
    QCOMPARE(row(1), (QStringList{QStringLiteral("Watch Folder"), Q(box) + QStringLiteral(": message 3"),
                                  QStringLiteral("failed: the First Field Label \"item=\" was not found in this e-mail")}));
    QVERIFY(!activity.index(0, ActivityModel::kTime).data().toString().isEmpty());
    f.main->StopWatching();

    // A click on the status bar opens the list; Failures only narrows it.
    f.main->show();
    QStatusBar* bar = Child<QStatusBar>(f.main, "statusBar");
    QTest::mouseClick(bar, Qt::LeftButton);
    ActivityWindow* list = f.main->ActivityList();
    QVERIFY(list && list->isVisible());
    ActivityView& view = list->View();
    QCOMPARE(view.Rows(), 2);
    QCOMPARE(Child<QLabel>(list, "lblActivityCount")->text(), QStringLiteral("2 messages, 1 failed"));
    Child<QCheckBox>(list, "chkFailuresOnly")->setChecked(true);
    QCOMPARE(view.Rows(), 1);
    // The failed message opens in the parse window: that message of the mailbox.
    emit view.Table()->doubleClicked(view.Table()->model()->index(0, 0));
    QVERIFY(f.state.Mailbox);
    QCOMPARE(f.state.Mailbox->current, std::size_t(2));
    QVERIFY(w.TextBytes().find("Just a question.") != std::string::npos);

    // Parse All's messages join the same list.
    Child<QCheckBox>(list, "chkFailuresOnly")->setChecked(false);
    f.platform.choiceAnswers = {1};  // from the first
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(w, "mnuParseAll"));
    QTRY_VERIFY(Summary(f) != nullptr);
    activity.Flush();
    QCOMPARE(activity.rowCount(), 5);
    QCOMPARE(row(2), (QStringList{QStringLiteral("Parse All"), Q(box) + QStringLiteral(": message 1"), QStringLiteral("exported")}));
    QCOMPARE(row(3), (QStringList{QStringLiteral("Parse All"), Q(box) + QStringLiteral(": message 2"), QStringLiteral("duplicate")}));
    QCOMPARE(Child<QLabel>(list, "lblActivityCount")->text(), QStringLiteral("5 messages, 2 failed"));
    Summary(f)->close();
    QTest::mouseClick(Child<QPushButton>(list, "btnClearActivity"), Qt::LeftButton);
    QCOMPARE(activity.rowCount(), 0);
}

// The parse window may be closed while a folder is watched or Parse All runs: the watch and the
// run go on and report to the main window; a failure of the summary opens in a new parse window.
void ParseAllTest::theParseWindowClosedDuringAWatchOrARun()
{
    GuiFixture f(kIni);
    TempDir mail, outside;
    auto status = [&] { return Child<QStatusBar>(f.main, "statusBar")->currentMessage(); };
    f.platform.folderAnswers = {Q(mail.path())};
    f.platform.chooseAnswers = {0};
    f.main->WatchFolder();  // from the main window's menu: no parse window needed
    QVERIFY(!f.main->ParseWindow());
    QVERIFY(f.main->Watch() && f.main->Watch()->Watching());
    WriteFile(outside.file("a.eml"), Message("a@x", "item=Chair"));
    QCOMPARE(::rename(outside.file("a.eml").c_str(), mail.file("a.eml").c_str()), 0);
    QTRY_COMPARE(f.main->Watch()->Counts().exported, std::size_t(1));
    QCOMPARE(status(), QStringLiteral("Watching ") + FolderWatch::ShownPath(Q(mail.path())) + QStringLiteral(": 1 new response exported"));

    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(Trigger(w, "mnuClose"));
    QTRY_VERIFY(!f.main->ParseWindow());
    WriteFile(outside.file("b.eml"), Message("b@x", "no form here"));
    QCOMPARE(::rename(outside.file("b.eml").c_str(), mail.file("b.eml").c_str()), 0);
    QTRY_COMPARE(f.main->Watch()->Counts().failed, std::size_t(1));
    QVERIFY(status().contains(QStringLiteral("1 failed (b.eml: ")));
    f.main->StopWatching();

    // Parse All over the folder, the parse window closed while it runs.
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    f.platform.chooseAnswers = {0};
    f.main->ParseAll();
    QVERIFY(Trigger(*f.main->ParseWindow(), "mnuClose"));
    QTRY_VERIFY(Summary(f) != nullptr);
    QCOMPARE(status(), QStringLiteral("Parse All: 0 exported to Export1.txt, 1 duplicate, 1 failed"));
    Child<ActivityView>(Summary(f), "viewFailed")->Open(0);
    QVERIFY(f.main->ParseWindow());
    QCOMPARE(f.main->ParseWindow()->Caption(), Q(mail.file("b.eml")));
    Summary(f)->close();
}

// A long watch keeps the latest entries only: the oldest go, also within one group.
void ParseAllTest::activityListKeepsTheLatest()
{
    ActivityModel activity(3);
    IntakeOutcome taken;
    taken.outcome = Outcome::Exported;
    auto add = [&](int n) {
        activity.Add(MakeActivityEntry(taken, "/mail/" + std::to_string(n) + ".eml", std::nullopt, "Watch Folder", "", 0));
    };
    auto sources = [&] {
        QStringList shown;
        for (int r = 0; r < activity.rowCount(); ++r)
            shown << activity.index(r, ActivityModel::kSource).data().toString();
        return shown;
    };
    add(1);
    add(2);
    QTRY_COMPARE(activity.rowCount(), 2);  // shown within a moment, without a Flush
    add(3);
    add(4);
    activity.Flush();
    QCOMPARE(sources(), (QStringList{QStringLiteral("/mail/2.eml"), QStringLiteral("/mail/3.eml"), QStringLiteral("/mail/4.eml")}));
    for (int n = 5; n <= 9; ++n)
        add(n);
    activity.Flush();
    QCOMPARE(sources(), (QStringList{QStringLiteral("/mail/7.eml"), QStringLiteral("/mail/8.eml"), QStringLiteral("/mail/9.eml")}));
    for (int n = 10; n <= 30; ++n)  // many more than the list keeps before it is shown
        add(n);
    activity.Flush();
    QCOMPARE(sources(), (QStringList{QStringLiteral("/mail/28.eml"), QStringLiteral("/mail/29.eml"), QStringLiteral("/mail/30.eml")}));
    ActivityView view(activity, true);
    QCOMPARE(Child<QLabel>(&view, "lblActivityCount")->text(), QStringLiteral("3 messages, 0 failed (the latest 3 are kept)"));
}

// Every count said to the user is grouped as the locale groups digits.
void ParseAllTest::countsAreGroupedAsTheLocaleDoes()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    GuiFixture f(kIni);
    TempDir mail;
    constexpr int kMessages = 1200;
    std::string mbox;
    for (int i = 0; i < kMessages; ++i)
        mbox += "From form@example.org Mon Dec 14 10:00:00 2026\n" +
                Message(std::to_string(i) + "@x", "item=I" + std::to_string(i)) + "\n";
    WriteFile(mail.file("big.mbox"), mbox);
    f.main->OpenDropped({Q(mail.file("big.mbox"))});
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
             QStringLiteral("Loaded big.mbox (message 1 of 1,200)"));
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuParseAll"));
    QTRY_VERIFY(Summary(f) != nullptr);
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(),
             QStringLiteral("Parse All: 1,200 exported to Export1.txt, 0 duplicates, 0 failed"));
    QVERIFY(Child<QLabel>(Summary(f), "lblSummaryCounts")->text().startsWith(QStringLiteral("1,200 records exported")));
    Summary(f)->close();
    QLocale::setDefault(before);
}

QTEST_MAIN(ParseAllTest)
#include "test_parseall.moc"
