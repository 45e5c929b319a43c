// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watching a mail server account from the window: a first fetch that asks for what it needs, then
// quiet fetches into the same export file every WatchMinutes and, between them, as soon as the
// server says a message arrived (IMAP IDLE, where it offers it). Beside FolderWatch; the main
// window forwards Watch Folder's account and Stop Watching to it.

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "imap/imapfetch.h"
#include "intake/runcontext.h"

namespace kestrune {

class MailFetchRun;
struct MailWaitRequest;
struct Mainmodule;

class MailWatch : public QObject {
    Q_OBJECT
public:
    // Makes a fetch that the window counts as its one running fetch, not yet started; null while
    // another is running. The watch starts it.
    using FetchMaker = std::function<MailFetchRun*()>;

    MailWatch(Mainmodule& state, FetchMaker makeFetch, QObject* parent = nullptr);
    // Stops waiting for the server, and waits for the wait's worker to notice.
    ~MailWatch() override;

    // Watches the account from the first fetch that asks for the password and the export file as
    // Fetch Mail does, once that fetch begins; until then, and when it never does, the watch stays
    // as it was. False when that fetch could not start (another is running, or it stopped before
    // asking the keyring).
    bool Start(const std::string& name);
    // No further fetch; one going now ends as it would.
    void Stop();
    // The account watched; empty when none is.
    const std::string& Account() const { return account_; }

signals:
    // A fetch of the watched account failed after the last one had gone well: the first of a
    // run of failures, for a desktop notification.
    void failing(const QString& title, const QString& text);

private:
    void FetchAgain();
    void WaitAfter(MailFetchRun& run);
    void WaitForMail(MailWaitRequest request);

    Mainmodule& state_;
    FetchMaker makeFetch_;
    std::string account_;
    std::optional<IntakeTarget> target_;  // as the first fetch chose it
    bool lastWentWell_ = false;  // the watch's last fetch
    QTimer timer_;            // fetches the account every WatchMinutes
    // Between fetches: waits with IMAP IDLE, where the server offers it, for a message to arrive.
    std::atomic<bool> waitStop_{false};
    QFutureWatcher<ImapWaitResult> wait_;
};

}  // namespace kestrune
