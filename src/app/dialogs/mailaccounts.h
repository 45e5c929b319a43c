#pragma once
// Mail Accounts...: adds or changes a mail server account. Test connects and logs in, and fills
// the folder list from the server's folders; Save writes the settings to the configuration file
// and the password to the keyring (or keeps it for this run when there is none).

#include <QDialog>
#include <QFutureWatcher>

#include <string>
#include <vector>

#include "core/status.h"
#include "imap/imapaccount.h"

class QCheckBox;
class QComboBox;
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

signals:
    // Test has ended: the folder list is filled, or a message said why it could not be.
    void tested(bool ok);

private:
    struct TestResult {
        std::vector<std::string> folders;
        Status status;
        std::string serverKey;
    };

    void ShowAccount(const QString& name);
    ImapAccount AccountShown() const;
    void TestWith(const ImapAccount& account, const std::string& password);
    void TestDone();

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
    QFutureWatcher<TestResult> testWatcher_;
};

}  // namespace kestrune
