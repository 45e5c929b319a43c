// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/mailwatch.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "app/commands/mailfetch.h"
#include "app/mainmodule.h"
#include "imap/imapaccount.h"

namespace kestrune {

MailWatch::MailWatch(Mainmodule& state, FetchMaker makeFetch, QObject* parent)
    : QObject(parent), state_(state), makeFetch_(std::move(makeFetch))
{
    connect(&timer_, &QTimer::timeout, this, &MailWatch::FetchAgain);
    connect(&wait_, &QFutureWatcherBase::finished, this, [this] {
        // A server without IDLE, or one that said nothing new, leaves it to the timer.
        if (!account_.empty() && wait_.result().newMail)
            FetchAgain();
    });
}

MailWatch::~MailWatch()
{
    waitStop_ = true;  // the wait notices within a fraction of a second
    wait_.waitForFinished();
}

bool MailWatch::Start(const std::string& name)
{
    MailFetchRun* run = makeFetch_();
    if (!run)
        return false;
    const auto account = LoadImapAccount(state_.IniFile, name);
    const int intervalMs = static_cast<int>((account ? account->watchMinutes : kDefaultWatchMinutes) * 60 * 1000);
    // Watched from when the first fetch begins, with the export file it was given; a first fetch
    // that never begins (its password or export file not given) leaves the watch as it was.
    connect(run, &MailFetchRun::started, this, [this, run, name, intervalMs] {
        Stop();
        account_ = name;
        lastWentWell_ = false;
        target_ = run->Target();
        timer_.start(intervalMs);
    });
    run->SetTakenBy("Watch Folder");
    WaitAfter(*run);
    // The first fetch asks what it needs (the password, the export file) and shows its progress;
    // the later ones run quietly with the same export file.
    if (!run->Start(name, {}, false)) {
        delete run;
        return false;
    }
    return true;
}

void MailWatch::Stop()
{
    timer_.stop();
    waitStop_ = true;
    account_.clear();
    target_.reset();
}

void MailWatch::FetchAgain()
{
    if (account_.empty())
        return;
    MailFetchRun* run = makeFetch_();
    if (!run)
        return;  // the last fetch is still going
    run->SetTakenBy("Watch Folder");
    WaitAfter(*run);
    if (!run->Start(account_, target_, true))
        delete run;
}

void MailWatch::WaitAfter(MailFetchRun& run)
{
    // Once it has ended, the server is asked to say when the next message arrives.
    connect(&run, &MailFetchRun::finished, this, [this, &run] {
        const Status& fetched = run.Result().fetch.status;
        if (run.Fetching() && !run.Result().counts.cancelled && run.AccountName() == account_) {
            if (!fetched.ok() && lastWentWell_)
                emit failing(QStringLiteral("Kestrune: fetching %1 fails").arg(QString::fromStdString(account_)),
                             QString::fromStdString(fetched.Text()));
            lastWentWell_ = fetched.ok();
        }
        if (auto request = run.TakeWaitRequest())
            WaitForMail(std::move(*request));
    });
}

void MailWatch::WaitForMail(MailWaitRequest request)
{
    if (request.account.name != account_ || wait_.isRunning())
        return;
    waitStop_ = false;
    const int seconds = std::max(1, timer_.interval() / 1000);
    wait_.setFuture(QtConcurrent::run([request = std::move(request), seconds, stop = &waitStop_] {
        ImapFetchOptions login;
        login.password = request.password;
        login.secret = request.secret;
        return WaitForNewMessages(request.account, login, seconds, stop, request.uidNext);
    }));
}

}  // namespace kestrune
