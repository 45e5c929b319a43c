// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/mailfetch.h"

#include "app/converters.h"
#include "app/commands/batchtarget.h"
#include "app/commands/databasepassword.h"

#include <QFile>
#include <QFileInfo>

#include <ctime>

#include "app/activitylist.h"
#include "app/commands/parseall.h"
#include "app/commands/statustext.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
#include "extract/exportfile.h"
#include "intake/formsink.h"
#include "imap/imapaccount.h"
#include "imap/secretcommand.h"

namespace kestrune {
namespace {


}  // namespace

MailFetchRun::MailFetchRun(Mainmodule& state, Platform& platform, Singledisplay* window, QWidget* dialogParent)
    : state_(state), platform_(platform), window_(window), dialogParent_(dialogParent)
{
    connect(&job_, &IntakeJob::progress, this, &MailFetchRun::UpdateProgress);
    // Each message fetched goes to the activity list by the file it was fetched into.
    connect(&job_, &IntakeJob::outcome, this, [this](const IntakeOutcome& outcome) {
        if (state_.Activity)
            state_.Activity->Add(
                MakeActivityEntry(outcome, outcome.name, std::nullopt, takenBy_, account_.name, std::time(nullptr)));
    });
    connect(&job_, &IntakeJob::finished, this, &MailFetchRun::Finish);
}

MailFetchRun::~MailFetchRun() = default;  // the job stops its worker after the record being written

bool MailFetchRun::Start(const std::string& accountName, std::optional<IntakeTarget> target, bool quiet)
{
    const QString title = QStringLiteral("Fetch Mail");
    quiet_ = quiet;
    const std::vector<std::string> names =
        accountName.empty() ? ImapAccountNames(state_.IniFile) : std::vector<std::string>{accountName};
    if (names.empty()) {
        platform_.MsgBox(QStringLiteral("No mail server account is set up. Add one to the configuration file as "
                                        "described in the help (Mail server accounts)."),
                         MsgIcon::Warning, title);
        return false;
    }
    std::size_t chosen = 0;
    if (names.size() > 1) {
        QStringList items;
        for (const std::string& name : names)
            items << FromUtf8(name);
        const int picked = platform_.ChooseItem(QStringLiteral("Fetch the new messages of:"), title, items);
        if (picked < 0)
            return false;
        chosen = static_cast<std::size_t>(picked);
    }
    const auto account = LoadImapAccount(state_.IniFile, names[chosen]);
    if (!account)
        return false;
    account_ = *account;
    if (const Status checked = CheckImapAccount(account_); !checked.ok()) {
        if (quiet_)
            emit statusMessage(FromUtf8(account_.name + ": " + checked.Text()));
        else
            platform_.MsgBox(FromUtf8(account_.name + ": " + checked.Text()), MsgIcon::Warning, title);
        return false;
    }

    if (StartSignedIn(target))
        return true;
    // The password: kept for this run, else the keyring's (unless the server refused it), else asked.
    if (const auto kept = state_.AccountPasswords.find(account_.name); kept != state_.AccountPasswords.end()) {
        StartWithPassword(kept->second, std::move(target));
    } else if (state_.PasswordRefused.count(account_.name)) {
        StartWithPassword(std::nullopt, std::move(target));
    } else {
        platform_.KeyringRead(MailAccountKeyringKey(account_), this,
                              [this, target](const std::optional<QString>& stored) {
                                  StartWithPassword(stored && !stored->isEmpty()
                                                        ? std::optional<std::string>(stored->toStdString())
                                                        : std::nullopt,
                                                    target);
                              });
    }
    return true;
}

void MailFetchRun::Say(const std::string& text)
{
    if (quiet_)
        emit statusMessage(FromUtf8(account_.name + ": " + text));
    else
        platform_.MsgBox(FromUtf8(account_.name + ": " + text), MsgIcon::Warning, QStringLiteral("Fetch Mail"));
}

bool MailFetchRun::StartSignedIn(std::optional<IntakeTarget>& target)
{
    if ((options_.secret = AccountCommandSecret(account_))) {
        StartWithPassword(std::string(), std::move(target));  // the command runs on the worker
        return true;
    }
    if (account_.auth != ImapAuth::OAuth2)
        return false;
    OAuthEndpoints endpoints;
    if (const Status known = OAuthEndpointsOf(account_, endpoints); !known.ok()) {
        Say(known.Text());
        End();
        return true;
    }
    if (const auto kept = state_.AccountGrants.find(account_.name); kept != state_.AccountGrants.end()) {
        StartWithGrant(kept->second, endpoints, std::move(target));
        return true;
    }
    platform_.KeyringRead(OAuthKeyringKey(account_), this,
                          [this, endpoints, target](const std::optional<QString>& stored) {
                              StartWithGrant(stored ? std::optional<std::string>(stored->toStdString()) : std::nullopt,
                                             endpoints, target);
                          });
    return true;
}

void MailFetchRun::StartWithGrant(const std::optional<std::string>& grantText, const OAuthEndpoints& endpoints,
                                  std::optional<IntakeTarget> target)
{
    OAuthGrant grant;
    if (!grantText || !ParseGrant(*grantText, grant)) {
        Say("not signed in: sign in with Mail Accounts, Sign in...");
        End();
        return;
    }
    session_ = std::make_shared<OAuthSession>(account_, endpoints, grant);
    // The token is renewed on the worker, before each connection.
    options_.secret = [session = session_](std::string& token) { return session->Token(token); };
    StartWithPassword(std::string(), std::move(target));
}

void MailFetchRun::FinishSignIn()
{
    if (!session_)
        return;
    if (session_->SignInAgain()) {
        state_.AccountGrants.erase(account_.name);  // the fetch's failure said it
        return;
    }
    bool changed = false;
    const OAuthGrant grant = session_->Grant(&changed);
    if (!changed)
        return;
    const std::string text = GrantText(grant);
    state_.AccountGrants[account_.name] = text;  // until the keyring has it
    platform_.KeyringWrite(OAuthKeyringKey(account_), FromUtf8(text), parent(), [&state = state_, name = account_.name, text](bool kept) {
        const auto found = state.AccountGrants.find(name);
        if (kept && found != state.AccountGrants.end() && found->second == text)
            state.AccountGrants.erase(found);
    });
}

void MailFetchRun::StartWithPassword(std::optional<std::string> password, std::optional<IntakeTarget> target)
{
    const QString title = QStringLiteral("Fetch Mail");
    if (!password && quiet_) {
        emit statusMessage(FromUtf8(account_.name + ": a password is needed; fetch the account with Fetch Mail first"));
        End();
        return;
    }
    if (!password) {
        const QString typed = platform_.PasswordBox(
            QStringLiteral("Password of %1 on %2:").arg(FromUtf8(account_.user), FromUtf8(account_.server)), title);
        if (typed.isEmpty()) {
            End();
            return;
        }
        password = typed.toStdString();
        passwordAsked_ = true;
    }

    if (!target && !account_.exportName.empty()) {
        const auto path = ExportFilePath(state_.AppPath, account_.exportName, state_.IniFile);
        if (!path) {
            platform_.MsgBox(FromUtf8(account_.name + ": the export file must stay inside the program folder: " +
                               account_.exportName),
                             MsgIcon::Warning, title);
            End();
            return;
        }
        target = ExportFileTarget(*path);
    } else if (!target) {
        target = ChooseBatchExportFile(state_, platform_, window_.data(), title);
        if (!target) {
            End();
            return;
        }
    }
    kestrune::Result<RunContext> made = BatchContext(state_, std::move(*target));
    context_ = std::move(made).value();
    if (!made.ok()) {
        emit statusMessage(FromUtf8(account_.name + ": " + made.status().Text()));
        End();
        return;
    }
    if (NeedsDate(context_))
        context_.dateText = platform_.ShortDate().toStdString();
    options_.password = std::move(*password);
    options_.cacheFolder = ImapCacheFolder(state_.AppPath, account_);
    // The passwords the run needs are found first: the worker never waits for the window.
    QPointer<MailFetchRun> self(this);
    FindDatabasePasswords(state_, platform_, this, context_.forms, quiet_, [self](PasswordSource databasePassword) {
        if (self)
            self->StartFetch(std::move(databasePassword));
    });
}

void MailFetchRun::StartFetch(PasswordSource databasePassword)
{
    const QString title = QStringLiteral("Fetch Mail");

    if (!quiet_) {
        progress_ = new QProgressDialog(dialogParent_);
        progress_->setObjectName(QStringLiteral("dlgFetchProgress"));
        progress_->setWindowTitle(title);
        progress_->setRange(0, 0);  // how many messages are new is known only on the server
        progress_->setMinimumDuration(0);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            job_.Cancel();
            if (progress_)
                progress_->setLabelText(QStringLiteral("Stopping after the message being exported..."));
        });
        progress_->show();
    }

    fetching_ = true;
    // The worker reads only account_, options_ and context_ until it ends, and writes result_,
    // read once it has.
    job_.Start([this, databasePassword](const std::atomic<bool>& cancel, const OutcomeHandler& onOutcome) {
        options_.cancel = &cancel;
        IntakeOptions intake;
        SinkOptions made;
        made.password = databasePassword;
        const std::unique_ptr<IntakeSink> sink = MakeSink(context_, intake, std::move(made));
        result_ = FetchAccount(account_, options_, intake, sink.get(), onOutcome);
        return result_.counts;
    });
    emit started();
}

void MailFetchRun::UpdateProgress()
{
    if (!progress_ || job_.CancelAsked())
        return;
    const std::size_t seen = job_.Done();
    progress_->setLabelText(QStringLiteral("%1 on %2\n%3 message%4 read, %5 exported")
                                .arg(FromUtf8(account_.folder), FromUtf8(account_.server))
                                .arg(CountText(seen))
                                .arg(seen == 1 ? QString() : QStringLiteral("s"))
                                .arg(CountText(job_.Exported())));
}

void MailFetchRun::Finish()
{
    if (progress_) {
        progress_->disconnect(this);  // closing it says "canceled"
        progress_->close();
        progress_->deleteLater();
    }
    // A cancel is no failure: also where it cut the connection short, which the fetch reports
    // as a failure of its own.
    const bool cancelled = result_.counts.cancelled || (job_.CancelAsked() && !result_.fetch.status.ok());
    result_.counts.cancelled = cancelled;
    const QString title = QStringLiteral("Fetch Mail");
    // A refused access token is no refused password: signing in again says it.
    const bool loginRefused = result_.fetch.status.kind() == StatusKind::LoginRefused && !session_;
    bool keepPassword = false;
    if (loginRefused) {
        state_.AccountPasswords.erase(account_.name);
        state_.PasswordRefused.insert(account_.name);
    } else if (!result_.fetch.status.failed() || result_.fetch.fetched > 0) {
        state_.PasswordRefused.erase(account_.name);
        keepPassword = passwordAsked_;
    }
    emit statusMessage(QStringLiteral("Fetch Mail%1: %2 new message%3, %4")
                           .arg(cancelled ? QStringLiteral(" (cancelled)") : QString())
                           .arg(CountText(result_.fetch.fetched))
                           .arg(result_.fetch.fetched == 1 ? QString() : QStringLiteral("s"))
                           .arg(CountsSaid(result_.counts, context_.target)));
    if (result_.fetch.status.failed() && !cancelled && quiet_) {
        emit statusMessage(FromUtf8(account_.name + ": " + result_.fetch.status.Text()));
    } else if (result_.fetch.status.failed() && !cancelled) {
        QString text = QStringLiteral("Fetching %1: %2").arg(FromUtf8(account_.name), FromUtf8(result_.fetch.status.Text()));
        if (result_.counts.exported > 0)
            text += QStringLiteral("\n\nThe %1 record(s) exported before it are kept.").arg(CountText(result_.counts.exported));
        if (session_ && session_->SignInAgain())
            text += QStringLiteral("\n\nSign in again: File, Mail Accounts, Sign in...");
        if (!result_.fetch.serverKey.empty()) {
            text += QStringLiteral("\n\nThe server's certificate has the key\n%1\n\nTrust this certificate from now "
                                   "on? Answer Yes only when that is the key of your server's certificate.")
                        .arg(FromUtf8(result_.fetch.serverKey));
            if (platform_.Ask(text, MsgIcon::Question, MsgButton::Yes | MsgButton::No, MsgButton::No, title) == MsgButton::Yes) {
                account_.trustedKey = result_.fetch.serverKey;
                const Status saved = SaveImapAccount(state_.IniFile, account_);
                if (!saved.ok())
                    platform_.MsgBox(FromUtf8(state_.IniFile + ": " + saved.Text()), MsgIcon::Warning, title);
            }
        } else {
            platform_.MsgBox(text, MsgIcon::Warning, title);
        }
    }
    FinishSignIn();
    if (!result_.fetch.status.failed())
        waitRequest_ = MailWaitRequest{account_, options_.password, options_.secret, result_.fetch.uidNext};
    if (!keepPassword) {
        End();
        return;
    }
    // A password typed now and accepted goes to the keyring; without one, it is kept for this run
    // only. The run ends once the keyring has answered, so that the next fetch finds it.
    platform_.KeyringWrite(MailAccountKeyringKey(account_), FromUtf8(options_.password), this, [this](bool kept) {
        if (!kept)
            state_.AccountPasswords[account_.name] = options_.password;
        End();
    });
}

void MailFetchRun::End()
{
    options_.password.assign(options_.password.size(), '\0');
    emit finished();
    deleteLater();
}

}  // namespace kestrune
