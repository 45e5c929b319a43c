// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fetch Mail: the new messages of a mail server account fetched and their responses exported, on a
// worker thread, with a progress dialog that can cancel. The password comes from the keyring, or
// is asked once per run of the program when there is no keyring.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "app/commands/intakejob.h"
#include "app/platform/keyring.h"
#include "imap/imapfetch.h"
#include "imap/oauth2.h"
#include "intake/accountfetch.h"
#include "intake/runcontext.h"
#include "store/formtable.h"

namespace kestrune {

class Platform;
class Singledisplay;
struct Mainmodule;


// What waiting for a watched account's next message needs, from a fetch that went well.
struct MailWaitRequest {
    ImapAccount account;
    std::string password;
    std::function<Status(std::string& secret)> secret;  // when set, in place of password
    unsigned long long uidNext = 0;  // the folder's next UID when that fetch looked
};

class MailFetchRun : public QObject {
    Q_OBJECT
public:
    // window: the parse window when it is open (it names the export files); a fetch opens none.
    MailFetchRun(Mainmodule& state, Platform& platform, Singledisplay* window, QWidget* dialogParent);
    ~MailFetchRun() override;

    // Asks for the account (when there is more than one and none is named); then, once the
    // keyring has answered, for its password when it is not known, and for the export file when
    // neither the caller nor the account names one, and fetches. Quiet (a watched account):
    // nothing is asked and no dialog or message box shows; a failure goes to the status bar.
    // False when it stopped before asking the keyring (nothing more follows); otherwise finished
    // follows, maybe before this returns, whether or not anything was fetched. The caller counts
    // the run as its running fetch from before this call: the keyring answers later.
    bool Start(const std::string& accountName = {}, std::optional<IntakeTarget> target = {}, bool quiet = false);

    const std::string& AccountName() const { return account_.name; }
    // The command the activity list names for the messages taken ("Fetch Mail", "Watch Folder").
    void SetTakenBy(std::string takenBy) { takenBy_ = std::move(takenBy); }
    const IntakeTarget& Target() const { return context_.target; }

    // Whether the fetch itself began (the export file chosen), and whether it is still going.
    bool Fetching() const { return fetching_; }
    bool Running() const { return job_.Running(); }
    QProgressDialog* Progress() const { return progress_; }
    const AccountFetchResult& Result() const { return result_; }
    // Once finished: what waiting for the account's next message needs, when the fetch went well.
    std::optional<MailWaitRequest> TakeWaitRequest() { return std::exchange(waitRequest_, std::nullopt); }

signals:
    // The fetch has begun: the password and the export file are known.
    void started();
    // The run has ended (fetched or not), every record written and any message about it shown.
    void finished();
    // What the fetch did, for the status bar.
    void statusMessage(const QString& text);

private:
    // The password as the keyring or this run's memory gave it; nothing to ask for one.
    void StartWithPassword(std::optional<std::string> password, std::optional<IntakeTarget> target);
    // Once the target's database passwords are known.
    void StartFetch(PasswordSource databasePassword);
    // An account whose password or token comes from its command or its kept sign-in: nothing is
    // asked. False for an account that logs in with a password kept or typed (target untouched).
    bool StartSignedIn(std::optional<IntakeTarget>& target);
    void StartWithGrant(const std::optional<std::string>& grantText, const OAuthEndpoints& endpoints,
                        std::optional<IntakeTarget> target);
    // After the fetch: a sign-in the provider no longer takes is said, a replaced one kept.
    void FinishSignIn();
    // A failure before fetching: in the status bar when quiet, else in a message box.
    void Say(const std::string& text);
    void UpdateProgress();
    void Finish();
    void End();

    Mainmodule& state_;
    Platform& platform_;
    QPointer<Singledisplay> window_;
    QWidget* dialogParent_;
    ImapAccount account_;
    std::string takenBy_ = "Fetch Mail";
    bool passwordAsked_ = false;  // typed now rather than taken from the keyring
    bool quiet_ = false;
    bool fetching_ = false;
    RunContext context_;
    ImapFetchOptions options_;
    QPointer<QProgressDialog> progress_;
    std::optional<MailWaitRequest> waitRequest_;
    AccountFetchResult result_;
    std::shared_ptr<OAuthSession> session_;  // the account's access tokens, when it signs in with OAuth2
    IntakeJob job_;  // last: its worker, which uses the members above, ends first
};

}  // namespace kestrune
