// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mail Accounts...: adds or changes a mail server account. Test connects and logs in, and fills
// the folder list from the server's folders; Save writes the settings to the configuration file
// and the password to the keyring (or keeps it for this run when there is none). Sign in... (an
// account that signs in with OAuth2) saves the account, opens the provider's sign-in page in the
// browser and waits, without blocking the window, for the browser to come back with the code on
// 127.0.0.1; the refresh token goes to the keyring, never to the configuration file.

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "imap/imapaccount.h"
#include "imap/oauth2.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kestrune {

struct Mainmodule;
class Platform;

class MailAccounts : public QDialog {
    Q_OBJECT
public:
    // Non-modal; deletes itself when closed.
    MailAccounts(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);
    ~MailAccounts() override;

    void Test();
    bool Save();
    // Saves the account and signs in with OAuth2; pressed again while waiting, cancels.
    void SignIn();

signals:
    // Test has ended: the folder list is filled, or a message said why it could not be.
    void tested(bool ok);
    // Sign in has ended: signed in, or cancelled or failed (said).
    void signedIn(bool ok);

private:
    struct TestResult {
        std::vector<std::string> folders;
        Status status;
        std::string serverKey;
    };
    struct SignInResult {
        Status status;
        OAuthGrant grant;
    };
    using Secret = std::function<Status(std::string& secret)>;

    void ShowAccount(const QString& name);
    ImapAccount AccountShown() const;
    void TestWith(const ImapAccount& account, const std::string& password, Secret secret = {});
    // Test of an account that signs in with OAuth2: with its kept sign-in, or its TokenCommand.
    void TestSignedIn(const ImapAccount& account);
    void TestDone();
    void SignInDone();
    void ShowAuth();
    // How the account logs in: a password or its command, or OAuth2's provider and keys.
    void AddLoginFields(QFormLayout& form);

    Mainmodule& state_;
    Platform& platform_;
    std::string trustedKey_;  // as loaded, or as trusted during Test
    bool testing_ = false;    // from asking the keyring until the test's end
    QComboBox* cboAccount = nullptr;
    QLineEdit* txtName = nullptr;
    QLineEdit* txtServer = nullptr;
    QSpinBox* spnPort = nullptr;
    QComboBox* cboSecurity = nullptr;
    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QComboBox* cboFolder = nullptr;
    QLineEdit* txtSearchFrom = nullptr;
    QLineEdit* txtSearchSubject = nullptr;
    QCheckBox* chkMarkSeen = nullptr;
    QLineEdit* txtMoveTo = nullptr;
    QLineEdit* txtExport = nullptr;
    QPushButton* cmdTest = nullptr;
    QPushButton* cmdSave = nullptr;
    QComboBox* cboAuth = nullptr;
    QLineEdit* txtPasswordCommand = nullptr;
    QComboBox* cboProvider = nullptr;
    QLineEdit* txtClientId = nullptr;
    QLineEdit* txtClientSecret = nullptr;
    QLineEdit* txtAuthorizeUrl = nullptr;
    QLineEdit* txtTokenUrl = nullptr;
    QLineEdit* txtScope = nullptr;
    QLineEdit* txtTokenCommand = nullptr;
    QPushButton* cmdSignIn = nullptr;
    QLabel* lblSignIn = nullptr;
    QFormLayout* form_ = nullptr;
    std::atomic<bool> signInCancel_{false};
    QFutureWatcher<TestResult> testWatcher_;
    QFutureWatcher<SignInResult> signInWatcher_;
};

}  // namespace kestrune
