#include "app/dialogs/mailaccounts.h"

#include "app/converters.h"
#include "app/commands/statustext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/commands/mailfetch.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "imap/imapfetch.h"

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
    form->addRow(QStringLiteral("Password:"), txtPassword);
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
    cmdSave = named(buttons->addButton(QStringLiteral("&Save"), QDialogButtonBox::AcceptRole), "cmdSave");
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(cmdTest, &QPushButton::clicked, this, &MailAccounts::Test);
    connect(cmdSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(cboAccount, &QComboBox::currentTextChanged, this, &MailAccounts::ShowAccount);
    connect(&testWatcher_, &QFutureWatcher<TestResult>::finished, this, &MailAccounts::TestDone);
    ShowAccount(cboAccount->currentText());
}

MailAccounts::~MailAccounts()
{
    testWatcher_.waitForFinished();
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

void MailAccounts::TestWith(const ImapAccount& account, const std::string& password)
{
    testWatcher_.setFuture(QtConcurrent::run([account, password] {
        TestResult result;
        Result<std::vector<std::string>> listed = ListImapFolders(account, password, &result.serverKey);
        result.status = listed.status();
        result.folders = std::move(listed).value();
        return result;
    }));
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

}  // namespace kestrune
