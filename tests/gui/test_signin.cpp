// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in from the window: Mail Accounts' Sign in... against an OAuth2 provider written for the
// tests and Dovecot asking it of each token, the browser the fake platform's; Fetch Mail with the
// kept sign-in or a PasswordCommand; and the desktop notification of a watch that starts failing.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <sys/stat.h>

#include "fetchwait.h"
#include "guitest.h"
#include "imap/imapserver.h"
#include "imap/oauthprovider.h"
#include "app/commands/folderwatch.h"
#include "app/commands/mailfetch.h"
#include "app/dialogs/mailaccounts.h"
#include "app/singledisplay.h"
#include "app/platform/keyring.h"
#include "core/profile.h"
#include "imap/imapaccount.h"
#include "imap/oauth2.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

const std::string kIni = "[SingleParse]\r\nEndTag=\r\nDateOption=0\r\n";

}  // namespace

class SignInTest : public QObject {
    Q_OBJECT
private slots:
    void signInFromMailAccountsThenFetchUntilRevoked();
    void aSignInWaitingIsCancelledByItsButton();
    void aWatchThatStartsFailingIsANotificationOnce();
    void aWatchedFolderThatGoesIsANotification();
};

void SignInTest::signInFromMailAccountsThenFetchUntilRevoked()
{
    OAuthProvider provider("kestrune-client", 3600);
    ImapServer server(provider.Url("/introspect"), "");
    GuiFixture f(kIni);
    // A password account, its certificate trusted as the user would after comparing its key.
    ImapAccount account = server.Account();
    account.name = "Orders";
    account.exportName = "Orders.txt";
    QVERIFY(SaveImapAccount(f.state.IniFile, account).ok());
    MailAccounts& dialog = f.main->ShowMailAccounts();
    QCOMPARE(Child<QComboBox>(&dialog, "cboAccount")->currentText(), QStringLiteral("Orders"));
    QComboBox* auth = Child<QComboBox>(&dialog, "cboAuth");
    QPushButton* signIn = Child<QPushButton>(&dialog, "cmdSignIn");
    QVERIFY(!signIn->isVisibleTo(&dialog));  // a password account has nothing to sign in to
    auth->setCurrentIndex(auth->findData(static_cast<int>(ImapAuth::OAuth2)));
    QVERIFY(signIn->isVisibleTo(&dialog));
    QVERIFY(!Child<QLineEdit>(&dialog, "txtPassword")->isVisibleTo(&dialog));
    Child<QComboBox>(&dialog, "cboProvider")->setCurrentText(QStringLiteral("custom"));
    Child<QLineEdit>(&dialog, "txtAuthorizeUrl")->setText(Q(provider.Url("/authorize")));
    Child<QLineEdit>(&dialog, "txtTokenUrl")->setText(Q(provider.Url("/token")));
    Child<QLineEdit>(&dialog, "txtScope")->setText(QStringLiteral("mail"));

    // Without a client id the provider cannot be asked: said, nothing opened.
    QSignalSpy signedIn(&dialog, &MailAccounts::signedIn);
    signIn->click();
    QCOMPARE(signedIn.count(), 1);
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("OAuthClientId")));
    QVERIFY(f.platform.urlsOpened.empty());
    Child<QLineEdit>(&dialog, "txtClientId")->setText(QStringLiteral("kestrune-client"));
    // The browser: the user signs in on the provider's page, which sends it back to the program.
    std::string page;
    f.platform.browser = [&](const QString& url) { page = provider.Browse(url.toStdString()); };
    signIn->click();
    QVERIFY(signedIn.wait(30000));
    QCOMPARE(signedIn.last().at(0).toBool(), true);
    QCOMPARE(f.platform.urlsOpened.size(), std::size_t(1));
    QVERIFY(f.platform.urlsOpened[0].contains(QStringLiteral("code_challenge_method=S256")));
    QVERIFY(f.platform.urlsOpened[0].contains(QStringLiteral("redirect_uri=http%3A%2F%2F127.0.0.1%3A")));
    QVERIFY(page.find("Kestrune is signed in") != std::string::npos);
    QVERIFY(Child<QLabel>(&dialog, "lblSignIn")->text().contains(QStringLiteral("Signed in to Orders as kestrune")));

    // The refresh token is in the keyring, never in the configuration file.
    const auto saved = LoadImapAccount(f.state.IniFile, "Orders");
    QVERIFY(saved && saved->auth == ImapAuth::OAuth2);
    const QString kept = f.platform.keyring[OAuthKeyringKey(*saved)];
    OAuthGrant grant;
    QVERIFY(ParseGrant(kept.toStdString(), grant));
    QVERIFY(ReadFile(f.state.IniFile).find(grant.refreshToken) == std::string::npos);

    // Test logs in with it, and so does Fetch Mail, nothing asked.
    QSignalSpy tested(&dialog, &MailAccounts::tested);
    Child<QPushButton>(&dialog, "cmdTest")->click();
    QVERIFY(tested.wait(30000));
    QCOMPARE(tested.last().at(0).toBool(), true);
    dialog.close();
    server.Deliver("base64.eml");
    QVERIFY(FetchAndWait(f));
    QVERIFY(f.platform.passwordPrompts.empty());
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));

    // Revoked at the provider: the user is told to sign in again.
    provider.RevokeAll();
    const std::size_t boxes = f.platform.boxes.size();
    server.Deliver("latin1.eml");
    QVERIFY(FetchAndWait(f));
    QCOMPARE(f.platform.boxes.size(), boxes + 1);
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("sign in again")));
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("Sign in again: File, Mail Accounts, Sign in...")));
    QVERIFY(f.platform.passwordPrompts.empty());
    QCOMPARE(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1));
}

// The browser never comes back: the window is not held, and the same button cancels the wait.
void SignInTest::aSignInWaitingIsCancelledByItsButton()
{
    GuiFixture f(kIni);
    ImapAccount account;
    account.name = "Orders";
    account.server = "127.0.0.1";
    account.port = 1;  // never reached
    account.user = "kestrune";
    account.auth = ImapAuth::OAuth2;
    account.oauthProvider = "custom";
    account.oauthClientId = "kestrune-client";
    account.oauthAuthorizeUrl = "http://127.0.0.1:1/authorize";
    account.oauthTokenUrl = "http://127.0.0.1:1/token";
    QVERIFY(SaveImapAccount(f.state.IniFile, account).ok());
    MailAccounts& dialog = f.main->ShowMailAccounts();
    QSignalSpy signedIn(&dialog, &MailAccounts::signedIn);
    QPushButton* signIn = Child<QPushButton>(&dialog, "cmdSignIn");
    signIn->click();
    QCOMPARE(f.platform.urlsOpened.size(), std::size_t(1));
    QVERIFY(signIn->text().contains(QStringLiteral("Cancel")));
    QVERIFY(Child<QLabel>(&dialog, "lblSignIn")->text().contains(f.platform.urlsOpened[0]));
    QTest::qWait(300);
    QCOMPARE(signedIn.count(), 0);
    signIn->click();
    QVERIFY(signedIn.wait(5000));
    QCOMPARE(signedIn.last().at(0).toBool(), false);
    QCOMPARE(Child<QLabel>(&dialog, "lblSignIn")->text(), QStringLiteral("Sign-in cancelled."));
    QVERIFY(f.platform.boxes.empty());  // a cancel is no failure
    QVERIFY(f.platform.keyring.empty());
}

// The watch's first fetch goes well; the password command then fails: one notification, not one
// a fetch.
void SignInTest::aWatchThatStartsFailingIsANotificationOnce()
{
    ImapServer server;
    GuiFixture f(kIni);
    const std::string script = f.home.file("password.sh");
    const std::string broken = f.home.file("broken");
    WriteFile(script, "#!/bin/sh\n[ -e " + ShellQuote(broken) + " ] && exit 1\necho secret\n");
    ::chmod(script.c_str(), 0700);
    ImapAccount account = server.Account();
    account.exportName = "Orders.txt";
    account.passwordCommand = ShellQuote(script);
    account.watchMinutes = 0.05;  // 3 seconds
    QVERIFY(SaveImapAccount(f.state.IniFile, account).ok());
    QVERIFY(WriteProfileString(f.state.IniFile, "Account test", "WatchMinutes", "0.05").ok());
    server.Deliver("base64.eml");

    f.platform.chooseAnswers = {1};  // the account, after "A folder..."
    f.main->WatchFolder();
    QTRY_COMPARE_WITH_TIMEOUT(Lines(ReadFile(f.home.file("Orders.txt"))), std::size_t(1), 20000);
    QVERIFY(f.platform.passwordPrompts.empty());
    QVERIFY(f.platform.notifications.empty());
    WriteFile(broken, "");
    QTRY_COMPARE_WITH_TIMEOUT(f.platform.notifications.size(), std::size_t(1), 20000);
    QCOMPARE(f.platform.notifications[0].first, QStringLiteral("Kestrune: fetching test fails"));
    QVERIFY(f.platform.notifications[0].second.contains(QStringLiteral("PasswordCommand")));
    QTest::qWait(7000);  // two more failed fetches
    QCOMPARE(f.platform.notifications.size(), std::size_t(1));
    QVERIFY(f.platform.boxes.empty());  // a quiet fetch shows no box
    f.main->StopWatching();
    if (MailFetchRun* run = f.main->MailFetchInProgress()) {
        QSignalSpy done(run, &MailFetchRun::finished);
        QVERIFY(done.wait(30000));
    }
}

void SignInTest::aWatchedFolderThatGoesIsANotification()
{
    GuiFixture f(kIni);
    TempDir parent;
    const std::string folder = parent.file("forms");
    QVERIFY(QDir().mkpath(Q(folder)));
    f.platform.folderAnswers = {Q(folder)};
    f.platform.chooseAnswers = {0};
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuWatchFolder"));
    FolderWatch* watch = f.main->Watch();
    QVERIFY(watch && watch->Watching());
    QVERIFY(QDir(Q(folder)).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(f.platform.notifications.size(), std::size_t(1), 20000);
    QVERIFY(f.platform.notifications[0].first.startsWith(QStringLiteral("Kestrune: watching ")));
}

QTEST_MAIN(SignInTest)
#include "test_signin.moc"
