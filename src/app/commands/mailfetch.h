#pragma once
// Fetch Mail: the new messages of a mail server account fetched and their responses exported, on a
// worker thread, with a progress dialog that can cancel. The password comes from the keyring, or
// is asked once per run of the program when there is no keyring.

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <atomic>
#include <optional>
#include <utility>
#include <string>

#include "app/platform/keyring.h"
#include "imap/imapfetch.h"
#include "intake/accountfetch.h"

class QTimer;

namespace kestrune {

class Platform;
class Singledisplay;
struct Mainmodule;


// What waiting for a watched account's next message needs, from a fetch that went well.
struct MailWaitRequest {
    ImapAccount account;
    std::string password;
    unsigned long long uidNext = 0;  // the folder's next UID when that fetch looked
};

class MailFetchRun : public QObject {
    Q_OBJECT
public:
    MailFetchRun(Mainmodule& state, Platform& platform, Singledisplay& window, QWidget* dialogParent);
    ~MailFetchRun() override;

    // Asks for the account (when there is more than one and none is named), its password when it
    // is not known, and the export file when neither the caller nor the account names one, then
    // starts. Quiet (a watched account): nothing is asked and no dialog or message box shows; a
    // failure goes to the status bar. False when nothing started.
    bool Start(const std::string& accountName = {}, const std::string& exportPath = {}, bool quiet = false);

    const std::string& AccountName() const { return account_.name; }
    const std::string& ExportPath() const { return exportPath_; }

    bool Running() const { return watcher_.isRunning(); }
    QProgressDialog* Progress() const { return progress_; }
    const AccountFetchResult& Result() const { return result_; }
    // Once finished: what waiting for the account's next message needs, when the fetch went well.
    std::optional<MailWaitRequest> TakeWaitRequest() { return std::exchange(waitRequest_, std::nullopt); }

signals:
    // The fetch has ended, every record written and any message about it shown.
    void finished();

private:
    void UpdateProgress();
    void Finish();

    Mainmodule& state_;
    Platform& platform_;
    Singledisplay& window_;
    QWidget* dialogParent_;
    ImapAccount account_;
    bool passwordAsked_ = false;
    bool quiet_ = false;  // typed now rather than taken from the keyring
    std::string exportPath_;
    ImapFetchOptions options_;
    IntakeOptions intake_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::size_t> exported_{0}, seen_{0};
    QFutureWatcher<AccountFetchResult> watcher_;
    QPointer<QProgressDialog> progress_;
    QTimer* progressTimer_ = nullptr;
    std::optional<MailWaitRequest> waitRequest_;
    AccountFetchResult result_;
};

}  // namespace kestrune
