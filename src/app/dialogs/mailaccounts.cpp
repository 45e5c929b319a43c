// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/mailaccounts.h"

#include "app/converters.h"
#include "app/commands/statustext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/commands/mailfetch.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "imap/imapfetch.h"
#include "imap/secretcommand.h"

namespace kestrune {
namespace {

const QString kTitle = QStringLiteral("Mail Accounts");
const QString kNewAccount = QStringLiteral("(new account)");

}  // namespace

MailAccounts::MailAccounts(Mainmodule& state, Platform& platform, QWidget* parent)
    : QDialog(parent), state_(state), platform_(platform)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("dlgMailAccounts"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form_ = form;
    layout->addLayout(form);
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    cboAccount = named(new QComboBox(this), "cboAccount");
    for (const std::string& name : ImapAccountNames(state_.IniFile))
        cboAccount->addItem(FromUtf8(name));
    cboAccount->addItem(kNewAccount);
    form->addRow(QStringLiteral("Account:"), cboAccount);
    txtName = named(new QLineEdit(this), "txtName");
    form->addRow(QStringLiteral("Name:"), txtName);
    txtServer = named(new QLineEdit(this), "txtServer");
    form->addRow(QStringLiteral("Server:"), txtServer);
    spnPort = named(new QSpinBox(this), "spnPort");
    spnPort->setRange(0, 65535);
    spnPort->setSpecialValueText(QStringLiteral("usual"));
    form->addRow(QStringLiteral("Port:"), spnPort);
    cboSecurity = named(new QComboBox(this), "cboSecurity");
    cboSecurity->addItem(QStringLiteral("TLS"), static_cast<int>(ImapSecurity::Tls));
    cboSecurity->addItem(QStringLiteral("STARTTLS"), static_cast<int>(ImapSecurity::StartTls));
    cboSecurity->addItem(QStringLiteral("None (this computer only)"), static_cast<int>(ImapSecurity::Plain));
    form->addRow(QStringLiteral("Security:"), cboSecurity);
    txtUser = named(new QLineEdit(this), "txtUser");
    form->addRow(QStringLiteral("User name:"), txtUser);
    txtPassword = named(new QLineEdit(this), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setPlaceholderText(QStringLiteral("kept in the keyring, never in a file"));
    AddLoginFields(*form);
    cboFolder = named(new QComboBox(this), "cboFolder");
    cboFolder->setEditable(true);
    form->addRow(QStringLiteral("Folder:"), cboFolder);
    txtSearchFrom = named(new QLineEdit(this), "txtSearchFrom");
    form->addRow(QStringLiteral("Only from (contains):"), txtSearchFrom);
    txtSearchSubject = named(new QLineEdit(this), "txtSearchSubject");
    form->addRow(QStringLiteral("Only subject (contains):"), txtSearchSubject);
    chkMarkSeen = named(new QCheckBox(QStringLiteral("Mark exported messages as read"), this), "chkMarkSeen");
    form->addRow(QString(), chkMarkSeen);
    txtMoveTo = named(new QLineEdit(this), "txtMoveTo");
    txtMoveTo->setPlaceholderText(QStringLiteral("leave them where they are"));
    form->addRow(QStringLiteral("Move exported messages to:"), txtMoveTo);
    txtExport = named(new QLineEdit(this), "txtExport");
    txtExport->setPlaceholderText(QStringLiteral("ask each time"));
    form->addRow(QStringLiteral("Export file:"), txtExport);

    auto* buttons = new QDialogButtonBox(this);
    cmdTest = named(buttons->addButton(QStringLiteral("&Test"), QDialogButtonBox::ActionRole), "cmdTest");
    cmdSignIn = named(buttons->addButton(QStringLiteral("Sign &in..."), QDialogButtonBox::ActionRole), "cmdSignIn");
    cmdSave = named(buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::AcceptRole), "cmdSave");
    buttons->addButton(QDialogButtonBox::Close);
    lblSignIn = named(new QLabel(this), "lblSignIn");
    lblSignIn->setWordWrap(true);
    lblSignIn->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblSignIn);
    layout->addWidget(buttons);
    connect(cmdSignIn, &QPushButton::clicked, this, &MailAccounts::SignIn);
    connect(cboAuth, &QComboBox::currentIndexChanged, this, &MailAccounts::ShowAuth);
    connect(&signInWatcher_, &QFutureWatcher<SignInResult>::finished, this, &MailAccounts::SignInDone);
    connect(cmdTest, &QPushButton::clicked, this, &MailAccounts::Test);
    connect(cmdSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(cboAccount, &QComboBox::currentTextChanged, this, &MailAccounts::ShowAccount);
    connect(&testWatcher_, &QFutureWatcher<TestResult>::finished, this, &MailAccounts::TestDone);
    ShowAccount(cboAccount->currentText());
}

void MailAccounts::AddLoginFields(QFormLayout& form)
{
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    cboAuth = named(new QComboBox(this), "cboAuth");
    cboAuth->addItem(QStringLiteral("Password"), static_cast<int>(ImapAuth::Password));
    cboAuth->addItem(QStringLiteral("OAuth2 (sign in with the browser)"), static_cast<int>(ImapAuth::OAuth2));
    form.addRow(QStringLiteral("Log in with:"), cboAuth);
    form.addRow(QStringLiteral("Password:"), txtPassword);
    txtPasswordCommand = named(new QLineEdit(this), "txtPasswordCommand");
    txtPasswordCommand->setPlaceholderText(QStringLiteral("or a program that prints it"));
    form.addRow(QStringLiteral("Password command:"), txtPasswordCommand);
    cboProvider = named(new QComboBox(this), "cboProvider");
    cboProvider->addItems({QStringLiteral("google"), QStringLiteral("microsoft"), QStringLiteral("custom")});
    form.addRow(QStringLiteral("Provider:"), cboProvider);
    txtClientId = named(new QLineEdit(this), "txtClientId");
    txtClientId->setPlaceholderText(QStringLiteral("as the provider registered this program"));
    form.addRow(QStringLiteral("Client id:"), txtClientId);
    txtClientSecret = named(new QLineEdit(this), "txtClientSecret");
    txtClientSecret->setEchoMode(QLineEdit::Password);
    txtClientSecret->setPlaceholderText(QStringLiteral("where the provider gave one"));
    form.addRow(QStringLiteral("Client secret:"), txtClientSecret);
    txtAuthorizeUrl = named(new QLineEdit(this), "txtAuthorizeUrl");
    txtAuthorizeUrl->setPlaceholderText(QStringLiteral("the provider's preset"));
    form.addRow(QStringLiteral("Authorization address:"), txtAuthorizeUrl);
    txtTokenUrl = named(new QLineEdit(this), "txtTokenUrl");
    txtTokenUrl->setPlaceholderText(QStringLiteral("the provider's preset"));
    form.addRow(QStringLiteral("Token address:"), txtTokenUrl);
    txtScope = named(new QLineEdit(this), "txtScope");
    txtScope->setPlaceholderText(QStringLiteral("the provider's preset"));
    form.addRow(QStringLiteral("Scope:"), txtScope);
    txtTokenCommand = named(new QLineEdit(this), "txtTokenCommand");
    txtTokenCommand->setPlaceholderText(QStringLiteral("or a program printing a token"));
    form.addRow(QStringLiteral("Token command:"), txtTokenCommand);
}

MailAccounts::~MailAccounts()
{
    signInCancel_ = true;  // the listener notices within a fraction of a second
    signInWatcher_.waitForFinished();
    testWatcher_.waitForFinished();
}

void MailAccounts::ShowAuth()
{
    const bool oauth = static_cast<ImapAuth>(cboAuth->currentData().toInt()) == ImapAuth::OAuth2;
    for (QWidget* field : {static_cast<QWidget*>(txtPassword), static_cast<QWidget*>(txtPasswordCommand)})
        form_->setRowVisible(field, !oauth);
    for (QWidget* field : {static_cast<QWidget*>(cboProvider), static_cast<QWidget*>(txtClientId),
                           static_cast<QWidget*>(txtClientSecret), static_cast<QWidget*>(txtAuthorizeUrl),
                           static_cast<QWidget*>(txtTokenUrl), static_cast<QWidget*>(txtScope),
                           static_cast<QWidget*>(txtTokenCommand)})
        form_->setRowVisible(field, oauth);
    cmdSignIn->setVisible(oauth);
}

void MailAccounts::ShowAccount(const QString& name)
{
    ImapAccount account;
    if (name != kNewAccount) {
        if (const auto loaded = LoadImapAccount(state_.IniFile, ToUtf8String(name.trimmed())))
            account = *loaded;
    }
    txtName->setText(FromUtf8(account.name));
    txtName->setReadOnly(name != kNewAccount);
    txtServer->setText(FromUtf8(account.server));
    spnPort->setValue(account.port);
    cboSecurity->setCurrentIndex(cboSecurity->findData(static_cast<int>(account.security)));
    txtUser->setText(FromUtf8(account.user));
    txtPassword->clear();
    cboFolder->clear();
    cboFolder->setEditText(FromUtf8(account.folder));
    txtSearchFrom->setText(FromUtf8(account.searchFrom));
    txtSearchSubject->setText(FromUtf8(account.searchSubject));
    chkMarkSeen->setChecked(account.markSeen);
    txtMoveTo->setText(FromUtf8(account.moveTo));
    txtExport->setText(FromUtf8(account.exportName));
    trustedKey_ = account.trustedKey;
    cboAuth->setCurrentIndex(cboAuth->findData(static_cast<int>(account.auth)));
    txtPasswordCommand->setText(FromUtf8(account.passwordCommand));
    const int provider = cboProvider->findText(FromUtf8(account.oauthProvider));
    cboProvider->setCurrentIndex(provider >= 0 ? provider : cboProvider->findText(QStringLiteral("custom")));
    txtClientId->setText(FromUtf8(account.oauthClientId));
    txtClientSecret->clear();
    txtAuthorizeUrl->setText(FromUtf8(account.oauthAuthorizeUrl));
    txtTokenUrl->setText(FromUtf8(account.oauthTokenUrl));
    txtScope->setText(FromUtf8(account.oauthScope));
    txtTokenCommand->setText(FromUtf8(account.tokenCommand));
    lblSignIn->clear();
    ShowAuth();
}

ImapAccount MailAccounts::AccountShown() const
{
    ImapAccount account;
    account.name = ToUtf8String(txtName->text().trimmed());
    account.server = ToUtf8String(txtServer->text().trimmed());
    account.port = spnPort->value();
    account.security = static_cast<ImapSecurity>(cboSecurity->currentData().toInt());
    account.user = ToUtf8String(txtUser->text().trimmed());
    account.folder = ToUtf8String(cboFolder->currentText().trimmed());
    if (account.folder.empty())
        account.folder = "INBOX";
    account.searchFrom = ToUtf8String(txtSearchFrom->text().trimmed());
    account.searchSubject = ToUtf8String(txtSearchSubject->text().trimmed());
    account.markSeen = chkMarkSeen->isChecked();
    account.moveTo = ToUtf8String(txtMoveTo->text().trimmed());
    account.exportName = ToUtf8String(txtExport->text().trimmed());
    account.trustedKey = trustedKey_;
    account.auth = static_cast<ImapAuth>(cboAuth->currentData().toInt());
    account.passwordCommand = ToUtf8String(txtPasswordCommand->text());
    account.oauthProvider = ToUtf8String(cboProvider->currentText());
    account.oauthClientId = ToUtf8String(txtClientId->text());
    account.oauthAuthorizeUrl = ToUtf8String(txtAuthorizeUrl->text());
    account.oauthTokenUrl = ToUtf8String(txtTokenUrl->text());
    account.oauthScope = ToUtf8String(txtScope->text());
    account.tokenCommand = ToUtf8String(txtTokenCommand->text());
    return account;
}

void MailAccounts::Test()
{
    if (testing_)
        return;
    ImapAccount account = AccountShown();
    if (account.name.empty())
        account.name = "test";
    if (const Status checked = CheckImapAccount(account); !checked.ok()) {
        platform_.MsgBox(FromUtf8(checked.Text()), MsgIcon::Warning, kTitle);
        emit tested(false);
        return;
    }
    testing_ = true;
    cmdTest->setEnabled(false);
    if (Secret command = AccountCommandSecret(account)) {
        TestWith(account, {}, std::move(command));
        return;
    }
    if (account.auth == ImapAuth::OAuth2) {
        TestSignedIn(account);
        return;
    }
    std::string password = txtPassword->text().toStdString();
    if (password.empty()) {
        if (const auto kept = state_.AccountPasswords.find(account.name); kept != state_.AccountPasswords.end()) {
            password = kept->second;
        } else {
            platform_.KeyringRead(MailAccountKeyringKey(account), this,
                                  [this, account](const std::optional<QString>& stored) {
                                      TestWith(account, stored ? stored->toStdString() : std::string());
                                  });
            return;
        }
    }
    TestWith(account, password);
}

void MailAccounts::TestWith(const ImapAccount& account, const std::string& password, Secret secret)
{
    testWatcher_.setFuture(QtConcurrent::run([account, password, secret = std::move(secret)] {
        TestResult result;
        std::string login = password;
        if (secret && !(result.status = secret(login)).ok())
            return result;
        Result<std::vector<std::string>> listed = ListImapFolders(account, login, &result.serverKey);
        result.status = listed.status();
        result.folders = std::move(listed).value();
        return result;
    }));
}

void MailAccounts::TestSignedIn(const ImapAccount& account)
{
    OAuthEndpoints endpoints;
    if (const Status known = OAuthEndpointsOf(account, endpoints); !known.ok()) {
        testing_ = false;
        cmdTest->setEnabled(true);
        platform_.MsgBox(FromUtf8(known.Text()), MsgIcon::Warning, kTitle);
        emit tested(false);
        return;
    }
    auto withGrant = [this, account, endpoints](const std::optional<std::string>& text) {
        OAuthGrant grant;
        if (!text || !ParseGrant(*text, grant)) {
            testing_ = false;
            cmdTest->setEnabled(true);
            platform_.MsgBox(QStringLiteral("Not signed in yet: press Sign in... first."), MsgIcon::Warning, kTitle);
            emit tested(false);
            return;
        }
        auto session = std::make_shared<OAuthSession>(account, endpoints, grant);
        TestWith(account, {}, [session](std::string& token) { return session->Token(token); });
    };
    if (const auto kept = state_.AccountGrants.find(account.name); kept != state_.AccountGrants.end()) {
        withGrant(kept->second);
        return;
    }
    platform_.KeyringRead(OAuthKeyringKey(account), this, [withGrant](const std::optional<QString>& stored) {
        withGrant(stored ? std::optional<std::string>(stored->toStdString()) : std::nullopt);
    });
}

void MailAccounts::TestDone()
{
    testing_ = false;
    cmdTest->setEnabled(true);
    const TestResult result = testWatcher_.result();
    if (!result.status.ok()) {
        QString text = FromUtf8(result.status.Text());
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        if (!result.serverKey.empty()) {
            text += QStringLiteral("\n\nThe server's certificate has the key\n%1\n\nTrust this certificate? Answer "
                                   "Yes only when that is the key of your server's certificate.")
                        .arg(FromUtf8(result.serverKey));
            if (platform_.Ask(text, MsgIcon::Question, MsgButton::Yes | MsgButton::No, MsgButton::No, kTitle) == MsgButton::Yes) {
                trustedKey_ = result.serverKey;
                Test();  // again, with the key trusted
                return;
            }
        } else {
            platform_.MsgBox(text, MsgIcon::Warning, kTitle);
        }
        emit tested(false);
        return;
    }
    const QString folder = cboFolder->currentText();
    cboFolder->clear();
    for (const std::string& name : result.folders)
        cboFolder->addItem(FromUtf8(name));
    cboFolder->setEditText(folder.isEmpty() ? QStringLiteral("INBOX") : folder);
    platform_.MsgBox(QStringLiteral("Logged in to %1 as %2: %3 folder%4 found. Choose the one to fetch from.")
                         .arg(txtServer->text().trimmed(), txtUser->text().trimmed())
                         .arg(CountText(result.folders.size()))
                         .arg(result.folders.size() == 1 ? QString() : QStringLiteral("s")),
                     MsgIcon::Information, kTitle);
    emit tested(true);
}

bool MailAccounts::Save()
{
    const ImapAccount account = AccountShown();
    if (const Status checked = CheckImapAccount(account); !checked.ok()) {
        platform_.MsgBox(FromUtf8(checked.Text()), MsgIcon::Warning, kTitle);
        return false;
    }
    if (account.security == ImapSecurity::Plain &&
        platform_.Ask(QStringLiteral("Without encryption the password and every message cross the connection "
                                     "readable. Use it only for a server on this computer.\n\nSave anyway?"),
                      MsgIcon::Warning, MsgButton::Ok | MsgButton::Cancel, MsgButton::Ok, kTitle) != MsgButton::Ok)
        return false;
    if (const Status saved = SaveImapAccount(state_.IniFile, account); !saved.ok()) {
        platform_.MsgBox(FromUtf8(state_.IniFile + ": " + saved.Text()), MessageIcon(saved.severity()), kTitle);
        return false;
    }
    const QString password = txtPassword->text();
    if (!password.isEmpty()) {
        state_.PasswordRefused.erase(account.name);
        // Kept for this run until the keyring has it, so that a fetch started before the keyring
        // answers has it too; without a keyring, for this run only. Asked on behalf of the main
        // window, which outlives this dialog: closing it does not drop the password.
        state_.AccountPasswords[account.name] = password.toStdString();
        platform_.KeyringWrite(MailAccountKeyringKey(account), password, parent(),
                               [&state = state_, name = account.name, password](bool kept) {
                                   const auto found = state.AccountPasswords.find(name);
                                   if (kept && found != state.AccountPasswords.end() &&
                                       found->second == password.toStdString())
                                       state.AccountPasswords.erase(found);
                               });
        txtPassword->clear();
    }
    if (cboAccount->findText(FromUtf8(account.name)) < 0) {
        cboAccount->blockSignals(true);
        cboAccount->insertItem(cboAccount->count() - 1, FromUtf8(account.name));
        cboAccount->setCurrentIndex(cboAccount->findText(FromUtf8(account.name)));
        cboAccount->blockSignals(false);
        txtName->setReadOnly(true);
    }
    return true;
}

void MailAccounts::SignIn()
{
    if (signInWatcher_.isRunning()) {
        signInCancel_ = true;  // pressed as Cancel Sign-in
        return;
    }
    const ImapAccount account = AccountShown();
    OAuthEndpoints endpoints;
    Status ready = OAuthEndpointsOf(account, endpoints);
    if (!ready.ok()) {
        platform_.MsgBox(FromUtf8(ready.Text()), MsgIcon::Warning, kTitle);
        emit signedIn(false);
        return;
    }
    // The sign-in belongs to the account as saved.
    if (!Save()) {
        emit signedIn(false);
        return;
    }
    auto listener = std::make_shared<LoopbackRedirect>();
    if (!listener->status().ok()) {
        platform_.MsgBox(FromUtf8(listener->status().Text()), MsgIcon::Warning, kTitle);
        emit signedIn(false);
        return;
    }
    const OAuthSignIn signIn = NewOAuthSignIn(listener->port());
    const QString url = FromUtf8(AuthorizationUrl(endpoints, account, signIn));
    OAuthGrant grant;
    grant.clientSecret = txtClientSecret->text().toStdString();
    signInCancel_ = false;
    cmdSignIn->setText(QStringLiteral("Cancel Sign-&in"));
    signInWatcher_.setFuture(QtConcurrent::run([listener, signIn, endpoints, account, grant, cancel = &signInCancel_] {
        SignInResult result;
        std::string code;
        result.status = listener->WaitForCode(signIn.state, 300, cancel, code);
        if (result.status.ok()) {
            OAuthAccess access;
            result.grant = grant;
            result.status = RedeemOAuthCode(endpoints, account, signIn, code, result.grant, access);
        }
        return result;
    }));
    lblSignIn->setText(QStringLiteral("Sign in to %1 in your browser. Waiting for its answer...\n%2")
                           .arg(FromUtf8(account.name), url));
    if (!platform_.OpenUrl(url))
        lblSignIn->setText(QStringLiteral("No browser opened: open this address in your browser to sign in to %1:\n%2")
                               .arg(FromUtf8(account.name), url));
}

void MailAccounts::SignInDone()
{
    cmdSignIn->setText(QStringLiteral("Sign &in..."));
    const SignInResult result = signInWatcher_.result();
    const ImapAccount account = AccountShown();
    if (result.status.cancelled()) {
        lblSignIn->setText(QStringLiteral("Sign-in cancelled."));
        emit signedIn(false);
        return;
    }
    if (!result.status.ok()) {
        lblSignIn->setText(QStringLiteral("Not signed in."));
        platform_.MsgBox(QStringLiteral("Signing in to %1: %2").arg(FromUtf8(account.name), FromUtf8(result.status.Text())),
                         MsgIcon::Warning, kTitle);
        emit signedIn(false);
        return;
    }
    // Kept for this run until the keyring has it; without a keyring, for this run only (said).
    const std::string text = GrantText(result.grant);
    state_.AccountGrants[account.name] = text;
    platform_.KeyringWrite(OAuthKeyringKey(account), FromUtf8(text), parent(),
                           [&state = state_, &platform = platform_, name = account.name, text](bool kept) {
                               const auto found = state.AccountGrants.find(name);
                               if (kept && found != state.AccountGrants.end() && found->second == text)
                                   state.AccountGrants.erase(found);
                               if (!kept)
                                   platform.MsgBox(QStringLiteral("No keyring took the sign-in of %1: it is kept "
                                                                  "until the program closes; sign in again then.")
                                                       .arg(FromUtf8(name)),
                                                   MsgIcon::Warning, kTitle);
                           });
    txtClientSecret->clear();
    lblSignIn->setText(QStringLiteral("Signed in to %1 as %2.").arg(FromUtf8(account.name), FromUtf8(account.user)));
    emit signedIn(true);
}

}  // namespace kestrune
