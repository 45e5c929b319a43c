// SPDX-License-Identifier: GPL-3.0-or-later
// Fetch Mail: a mail server account's new messages exported from the window, against a real
// Dovecot on 127.0.0.1; the password from the keyring or asked once per run.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include "fetchwait.h"
#include "guitest.h"
#include "imap/imapserver.h"
#include "app/activitylist.h"
#include "app/commands/mailfetch.h"
#include "app/dialogs/mailaccounts.h"
#include "app/dialogs/openfile.h"
#include "app/singledisplay.h"
#include "core/profile.h"
#include "imap/imapaccount.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

const std::string kIni = "[SingleParse]\r\nEndTag=\r\nDateOption=0\r\n";

// Writes the server's account, exporting to Orders.txt.
void AddAccount(GuiFixture& f, const ImapServer& server, bool trusted = true)
{
    ImapAccount account = server.Account();
    account.exportName = "Orders.txt";
    if (!trusted)
        account.trustedKey.clear();
    QVERIFY(SaveImapAccount(f.state.IniFile, account).ok());
}

}  // namespace

class MailFetchTest : public QObject {
    Q_OBJECT
private slots:
    void passwordAskedOnceThenTakenFromTheKeyring();
    void withoutAKeyringThePasswordIsAskedOncePerRun();
    void aRefusedPasswordIsAskedForAgain();
    void aCertificateTrustedByTheUserIsKeptByItsKey();
    void cancelledAnywhereTheNextFetchExportsTheRestOnce();
    void fetchedMessagesAreASourceOfTheOpenDialog();
    void watchFolderTakesAnAccount();
    void watchedAccountWakesWhenMailArrives();
    void accountsDialogTestsTrustsAndSaves();
    void accountsDialogRefusesAnUnencryptedRemoteServer();
    void noSecondFetchWhileTheKeyringIsAsked();
    void accountsDialogWaitsForTheKeyring();
    void anAccountIsWatchedOnceItsFirstFetchBegins();
    void theTableOfInputsFetched();
};

void MailFetchTest::passwordAskedOnceThenTakenFromTheKeyring()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    server.Deliver("base64.eml");
    server.Deliver("latin1.eml");

    f.platform.passwordAnswers = {QStringLiteral("secret")};
    QVERIFY(FetchAndWait(f));
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(1));
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(2));
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(f.main->statusBar()->currentMessage().contains(QStringLiteral("2 new messages, 2 exported to Orders.txt")));
    QCOMPARE(f.platform.keyring.size(), std::size_t(1));
    QCOMPARE(f.platform.keyring.begin()->second, QString(QStringLiteral("secret")));
    // Never in the configuration file.
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("secret") == std::string::npos);

    // A new program run: the keyring's password, nothing asked.
    GuiFixture next(kIni);
    next.platform.keyring = f.platform.keyring;
    AddAccount(next, server);
    server.Deliver("flowed.eml");
    QVERIFY(FetchAndWait(next));
    QVERIFY(next.platform.passwordPrompts.empty());
    QCOMPARE(Lines(ReadFile(next.home.file("Orders.txt"))), std::size_t(3));
}

void MailFetchTest::withoutAKeyringThePasswordIsAskedOncePerRun()
{
    ImapServer server;
    GuiFixture f(kIni);
    f.platform.hasKeyring = false;
    AddAccount(f, server);
    server.Deliver("base64.eml");
    f.platform.passwordAnswers = {QStringLiteral("secret")};
    QVERIFY(FetchAndWait(f));
    server.Deliver("latin1.eml");
    QVERIFY(FetchAndWait(f));
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(1));
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(2));

    // Cancelling the password box fetches nothing.
    GuiFixture other(kIni);
    other.platform.hasKeyring = false;
    AddAccount(other, server);
    QVERIFY(!FetchAndWait(other));
    QCOMPARE(other.platform.passwordPrompts.size(), std::size_t(1));
}

void MailFetchTest::aRefusedPasswordIsAskedForAgain()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    server.Deliver("base64.eml");
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("outdated");
    QVERIFY(FetchAndWait(f));
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QVERIFY(f.platform.boxes[0].text.contains(QStringLiteral("refused the user name or password")));
    QVERIFY(f.platform.passwordPrompts.empty());
    QVERIFY(!FileExists(f.home.file("Orders.txt")));
    QVERIFY(!f.main->ParseWindow());  // nothing to show: no empty parse window left behind

    // The retry is Fetch Mail again, nothing to close first.
    f.platform.passwordAnswers = {QStringLiteral("secret")};
    QVERIFY(FetchAndWait(f));
    QVERIFY(!f.main->ParseWindow());
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(1));
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
    QCOMPARE(f.platform.keyring.begin()->second, QString(QStringLiteral("secret")));
}

void MailFetchTest::aCertificateTrustedByTheUserIsKeptByItsKey()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server, false);
    server.Deliver("base64.eml");
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");

    f.platform.msgAnswers = {MsgButton::No};
    QVERIFY(FetchAndWait(f));
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QVERIFY(f.platform.boxes[0].text.contains(QStringLiteral("self-signed certificate")));
    QVERIFY(f.platform.boxes[0].text.contains(Q(server.keyPin())));
    QVERIFY(LoadImapAccount(f.state.IniFile, "test")->trustedKey.empty());

    f.platform.msgAnswers = {MsgButton::Yes};
    QVERIFY(FetchAndWait(f));
    QCOMPARE(LoadImapAccount(f.state.IniFile, "test")->trustedKey, server.keyPin());
    QVERIFY(FetchAndWait(f));
    QCOMPARE(f.platform.boxes.size(), std::size_t(2));
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
}

void MailFetchTest::cancelledAnywhereTheNextFetchExportsTheRestOnce()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    for (const char* fixture : {"base64.eml", "latin1.eml", "flowed.eml", "cp1252.eml"})
        server.Deliver(fixture);
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");

    f.main->FetchMail();
    MailFetchRun* run = f.main->MailFetchInProgress();
    QVERIFY(run && run->Progress());
    QSignalSpy done(run, &MailFetchRun::finished);
    QPushButton* cancel = run->Progress()->findChild<QPushButton*>();
    QVERIFY(cancel);
    cancel->click();
    QVERIFY(done.wait(30000));
    QVERIFY(f.platform.boxes.empty());  // a cancelled fetch is no failure to report
    // Said as cancelled, also when the cancel cut the connection short.
    QVERIFY2(f.main->statusBar()->currentMessage().startsWith(QStringLiteral("Fetch Mail (cancelled): ")),
             qPrintable(f.main->statusBar()->currentMessage()));
    QVERIFY(f.main->statusBar()->currentMessage().endsWith(QStringLiteral(", 0 failed")));
    const std::size_t before = Lines(ReadFile(f.home.file("Orders.txt")));
    QVERIFY(before < 4);

    QVERIFY(FetchAndWait(f));
    const std::string text = ReadFile(f.home.file("Orders.txt"));
    QCOMPARE(Lines(text), std::size_t(4));
    QVERIFY(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
}

void MailFetchTest::fetchedMessagesAreASourceOfTheOpenDialog()
{
    ImapServer server;
    GuiFixture f(kIni);
    // An account added after the Open dialog was made is there the next time it opens.
    Openfile& early = f.main->EnsureOpenDialog();
    QCOMPARE(Child<QComboBox>(&early, "driveList")->findText(QStringLiteral("Mail: test (INBOX)")), -1);
    AddAccount(f, server);
    early.show();
    QVERIFY(Child<QComboBox>(&early, "driveList")->findText(QStringLiteral("Mail: test (INBOX)")) > 0);
    early.hide();
    server.Deliver("base64.eml");
    server.Deliver("latin1.eml");
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");
    QVERIFY(FetchAndWait(f));

    Openfile& dialog = f.main->EnsureOpenDialog();
    QComboBox* drives = Child<QComboBox>(&dialog, "driveList");
    const int mail = drives->findText(QStringLiteral("Mail: test (INBOX)"));
    QVERIFY(mail > 0);
    drives->setCurrentIndex(mail);
    emit drives->activated(mail);
    QCOMPARE(dialog.Count(), 2);
    QVERIFY(dialog.Directory().endsWith(QStringLiteral("Mail/test/INBOX")));
    // Listed by what each message says, and loaded as any Maildir's messages are.
    const QTreeWidget* list = Child<QTreeWidget>(&dialog, "fileList");
    QCOMPARE(list->headerItem()->text(3), QStringLiteral("Subject"));
    QVERIFY(!list->topLevelItem(0)->text(2).isEmpty());
    QVERIFY(!list->topLevelItem(0)->text(3).isEmpty());
    dialog.SetSelectedIndex(1);
    f.main->LoadEmailFile(1);
    QVERIFY(f.main->ParseWindow()->TextBytes().find("Subject:") != std::string::npos);
}

// Watched with a long interval: a new message is fetched when the server says it arrived (IDLE),
// not when the timer comes round.
void MailFetchTest::watchedAccountWakesWhenMailArrives()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    QVERIFY(WriteProfileString(f.state.IniFile, "Account test", "WatchMinutes", "30").ok());
    server.Deliver("base64.eml");
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");

    f.platform.chooseAnswers = {1};
    f.main->WatchFolder();
    QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1), 20000);
    server.Deliver("latin1.eml");
    QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(2), 20000);
    f.main->StopWatching();
}

void MailFetchTest::watchFolderTakesAnAccount()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    QVERIFY(WriteProfileString(f.state.IniFile, "Account test", "WatchMinutes", "0.05").ok());  // 3 seconds
    server.Deliver("base64.eml");
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");

    f.platform.chooseAnswers = {1};  // the account, after "A folder..."
    f.main->WatchFolder();
    QCOMPARE(f.platform.chooses.size(), std::size_t(1));
    QCOMPARE(f.platform.chooses[0].size(), 2);
    QCOMPARE(f.main->WatchedAccount(), std::string("test"));
    QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1), 20000);
    server.Deliver("latin1.eml");
    QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(2), 20000);
    QVERIFY(f.platform.boxes.empty());

    f.main->StopWatching();
    QVERIFY(f.main->WatchedAccount().empty());
    if (MailFetchRun* run = f.main->MailFetchInProgress()) {
        QSignalSpy done(run, &MailFetchRun::finished);
        QVERIFY(done.wait(30000));
    }
    server.Deliver("flowed.eml");
    QTest::qWait(4000);  // a watch would have fetched it by now
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(2));
}

void MailFetchTest::accountsDialogTestsTrustsAndSaves()
{
    ImapServer server;
    GuiFixture f(kIni);
    MailAccounts& dialog = f.main->ShowMailAccounts();
    QCOMPARE(Child<QComboBox>(&dialog, "cboAccount")->currentText(), QString(QStringLiteral("(new account)")));
    Child<QLineEdit>(&dialog, "txtName")->setText(QStringLiteral("Orders"));
    Child<QLineEdit>(&dialog, "txtServer")->setText(QStringLiteral("127.0.0.1"));
    Child<QSpinBox>(&dialog, "spnPort")->setValue(server.Account().port);
    Child<QLineEdit>(&dialog, "txtUser")->setText(QStringLiteral("kestrune"));
    Child<QLineEdit>(&dialog, "txtPassword")->setText(QStringLiteral("secret"));
    Child<QLineEdit>(&dialog, "txtExport")->setText(QStringLiteral("Orders.txt"));

    // The self-signed certificate: refused with its key, trusted on Yes, then the folders listed.
    f.platform.msgAnswers = {MsgButton::Yes};
    QSignalSpy tested(&dialog, &MailAccounts::tested);
    Child<QPushButton>(&dialog, "cmdTest")->click();
    QVERIFY(tested.wait(30000));
    QCOMPARE(tested.last().at(0).toBool(), true);
    QCOMPARE(f.platform.boxes.size(), std::size_t(2));
    QVERIFY(f.platform.boxes[0].text.contains(Q(server.keyPin())));
    QCOMPARE(f.platform.boxes[0].look, (MsgLook{MsgIcon::Question, MsgButton::Yes | MsgButton::No, MsgButton::No}));  // no Cancel beside No
    QVERIFY(f.platform.boxes[0].text.at(0).isUpper());
    QVERIFY(f.platform.boxes[1].text.startsWith(QStringLiteral("Logged in to 127.0.0.1 as kestrune: ")));
    QComboBox* folders = Child<QComboBox>(&dialog, "cboFolder");
    QVERIFY(folders->findText(QStringLiteral("INBOX")) >= 0);

    Child<QPushButton>(&dialog, "cmdSave")->click();
    const auto saved = LoadImapAccount(f.state.IniFile, "Orders");
    QVERIFY(saved.has_value());
    QCOMPARE(saved->trustedKey, server.keyPin());
    QCOMPARE(saved->folder, std::string("INBOX"));
    QCOMPARE(saved->exportName, std::string("Orders.txt"));
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("secret") == std::string::npos);
    QCOMPARE(f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (Orders)"))], QString(QStringLiteral("secret")));

    // Fetch Mail takes the account and its password as saved.
    server.Deliver("base64.eml");
    QVERIFY(FetchAndWait(f));
    QVERIFY(f.platform.passwordPrompts.empty());
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
}

void MailFetchTest::accountsDialogRefusesAnUnencryptedRemoteServer()
{
    GuiFixture f(kIni);
    MailAccounts& dialog = f.main->ShowMailAccounts();
    Child<QLineEdit>(&dialog, "txtName")->setText(QStringLiteral("Remote"));
    Child<QLineEdit>(&dialog, "txtServer")->setText(QStringLiteral("mail.example.com"));
    Child<QLineEdit>(&dialog, "txtUser")->setText(QStringLiteral("someone"));
    QComboBox* security = Child<QComboBox>(&dialog, "cboSecurity");
    security->setCurrentIndex(security->findData(static_cast<int>(ImapSecurity::Plain)));
    QVERIFY(!dialog.Save());
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("only allowed to a server on this machine")));
    QVERIFY(!LoadImapAccount(f.state.IniFile, "Remote"));

    // On this machine: allowed after a warning, and only when it is accepted.
    Child<QLineEdit>(&dialog, "txtServer")->setText(QStringLiteral("localhost"));
    f.platform.msgAnswers = {MsgButton::Cancel};
    QVERIFY(!dialog.Save());
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("Without encryption")));
    f.platform.msgAnswers = {MsgButton::Ok};
    QVERIFY(dialog.Save());
    QCOMPARE(LoadImapAccount(f.state.IniFile, "Remote")->security, ImapSecurity::Plain);
}

// The keyring answers when it can. Until it has, the fetch that asked it is the one running: neither
// Fetch Mail nor watching the account starts a second one, and a window closed meanwhile hears
// no answer.
void MailFetchTest::noSecondFetchWhileTheKeyringIsAsked()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    server.Deliver("base64.eml");
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");
    f.platform.holdKeyring = true;
    auto status = [&] { return f.main->statusBar()->currentMessage(); };

    f.main->FetchMail();
    MailFetchRun* run = f.main->MailFetchInProgress();
    QVERIFY(run);
    QCOMPARE(f.platform.HeldKeyringAnswers(), std::size_t(1));
    QVERIFY(!run->Fetching() && !run->Progress());
    QSignalSpy done(run, &MailFetchRun::finished);

    f.main->FetchMail();
    QCOMPARE(status(), QStringLiteral("Fetch Mail is running."));
    f.main->statusBar()->clearMessage();
    f.platform.chooseAnswers = {1};  // the account, after "A folder..."
    f.main->WatchFolder();
    QCOMPARE(status(), QStringLiteral("Fetch Mail is running."));
    QVERIFY(f.main->WatchedAccount().empty());
    QCOMPARE(f.platform.keyringReads, 1);
    QCOMPARE(f.main->MailFetchInProgress(), run);

    QCOMPARE(f.platform.ReleaseKeyring(), std::size_t(1));
    QVERIFY(run->Fetching());
    QVERIFY(done.wait(30000));
    QVERIFY(f.platform.passwordPrompts.empty());
    QVERIFY(f.platform.boxes.empty());
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
    QVERIFY(!f.main->MailFetchInProgress());

    // Closed while the keyring is asked: its answer, when it comes, goes nowhere.
    server.Deliver("latin1.eml");
    f.main->FetchMail();
    QVERIFY(f.main->MailFetchInProgress());
    f.main.reset();
    QCOMPARE(f.platform.ReleaseKeyring(), std::size_t(1));
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
}

void MailFetchTest::accountsDialogWaitsForTheKeyring()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");
    f.platform.holdKeyring = true;
    MailAccounts& dialog = f.main->ShowMailAccounts();
    QCOMPARE(Child<QComboBox>(&dialog, "cboAccount")->currentText(), QString(QStringLiteral("test")));

    // Test with no password typed takes the keyring's, once it answers; a second click meanwhile
    // asks nothing.
    QSignalSpy tested(&dialog, &MailAccounts::tested);
    QPushButton* test = Child<QPushButton>(&dialog, "cmdTest");
    test->click();
    QVERIFY(!test->isEnabled());
    dialog.Test();
    QCOMPARE(f.platform.keyringReads, 1);
    QCOMPARE(f.platform.ReleaseKeyring(), std::size_t(1));
    QVERIFY(tested.wait(30000));
    QCOMPARE(tested.last().at(0).toBool(), true);
    QVERIFY(test->isEnabled());
    QVERIFY(Child<QComboBox>(&dialog, "cboFolder")->findText(QStringLiteral("INBOX")) >= 0);

    // A password saved is this run's at once, and the keyring's once it answers.
    Child<QLineEdit>(&dialog, "txtPassword")->setText(QStringLiteral("changed"));
    QVERIFY(dialog.Save());
    QCOMPARE(f.state.AccountPasswords["test"], std::string("changed"));
    dialog.close();  // the answer still comes: the main window asked
    QCOMPARE(f.platform.ReleaseKeyring(), std::size_t(1));
    QCOMPARE(f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))], QString(QStringLiteral("changed")));
    QVERIFY(f.state.AccountPasswords.count("test") == 0);
}

void MailFetchTest::anAccountIsWatchedOnceItsFirstFetchBegins()
{
    ImapServer server;
    GuiFixture f(kIni);
    AddAccount(f, server);
    server.Deliver("base64.eml");

    // No password given: nothing is watched.
    f.platform.chooseAnswers = {1};
    f.main->WatchFolder();
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(1));
    QVERIFY(f.main->WatchedAccount().empty());
    QVERIFY(!f.main->MailFetchInProgress());

    // Watched from when the keyring has answered and the fetch begun.
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");
    f.platform.holdKeyring = true;
    f.platform.chooseAnswers = {1};
    f.main->WatchFolder();
    QVERIFY(f.main->WatchedAccount().empty());
    MailFetchRun* run = f.main->MailFetchInProgress();
    QVERIFY(run);
    QSignalSpy done(run, &MailFetchRun::finished);
    f.platform.ReleaseKeyring();
    QCOMPARE(f.main->WatchedAccount(), std::string("test"));
    QVERIFY(done.wait(30000));
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
    f.main->StopWatching();
    QCOMPARE(f.main->statusBar()->currentMessage(), QStringLiteral("Stopped watching mail account test"));
    QVERIFY(f.main->WatchedAccount().empty());
}

// The table of inputs every path takes, fetched from the window one message at a time: the same
// record exported, and each message counted as what every path says of it. (The window's fetch
// names no failed message; imap_tests checks the words.)
void MailFetchTest::theTableOfInputsFetched()
{
    ImapServer server;
    GuiFixture f("[SingleParse]\r\nStartField=item\r\nEndTag=&\r\nLabelEnd==\r\nDateOption=0\r\n");
    AddAccount(f, server);
    f.platform.keyring[QString(QStringLiteral("kestrune@127.0.0.1 (test)"))] = QStringLiteral("secret");
    for (const IntakeCase& c : IntakeCases()) {
        server.DeliverText(c.file, c.message);
        QVERIFY(FetchAndWait(f));
        const bool failed = c.said != "exported" && c.said != "duplicate";
        QCOMPARE(f.main->statusBar()->currentMessage(),
                 QStringLiteral("Fetch Mail: 1 new message, %1 exported to Orders.txt, %2, %3 failed")
                     .arg(int(c.said == "exported"))
                     .arg(c.said == "duplicate" ? QStringLiteral("1 duplicate") : QStringLiteral("0 duplicates"))
                     .arg(int(failed)));
    }
    QCOMPARE(ReadFile(f.home.file("Orders.txt")), std::string("\"Chair\",\"1\"\r\n"));
    QVERIFY(!f.main->ParseWindow());

    // Each message fetched is in the activity list by its account, in the same words, and opens
    // in the parse window from there.
    ActivityModel& activity = f.main->Activity();
    activity.Flush();
    QCOMPARE(activity.rowCount(), int(IntakeCases().size()));
    for (int r = 0; r < activity.rowCount(); ++r) {
        const IntakeCase& c = IntakeCases()[static_cast<std::size_t>(r)];
        QCOMPARE(activity.index(r, ActivityModel::kTakenBy).data().toString(), QStringLiteral("Fetch Mail (test)"));
        const QString said = activity.index(r, ActivityModel::kOutcome).data().toString();
        QCOMPARE(said, c.said == "exported" || c.said == "duplicate" ? Q(c.said) : QStringLiteral("failed: ") + Q(c.said));
    }
    const QString fetched = activity.index(0, ActivityModel::kSource).data().toString();
    QVERIFY2(QFileInfo(fetched).isFile(), qPrintable(fetched));
    f.main->ShowActivity().View().Open(0);
    QVERIFY(f.main->ParseWindow());
    QCOMPARE(f.main->ParseWindow()->Caption(), fetched);
}

QTEST_MAIN(MailFetchTest)
#include "test_mailfetch.moc"
