#include "app/commands/mailfetch.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/commands/parseall.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
#include "extract/exportfile.h"
#include "imap/imapaccount.h"

namespace kestrune {
namespace {

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.c_str());
}

}  // namespace

MailFetchRun::MailFetchRun(Mainmodule& state, Platform& platform, Singledisplay& window, QWidget* dialogParent)
    : state_(state), platform_(platform), window_(window), dialogParent_(dialogParent)
{
    connect(&watcher_, &QFutureWatcher<AccountFetchResult>::finished, this, &MailFetchRun::Finish);
}

MailFetchRun::~MailFetchRun()
{
    cancel_ = true;
    watcher_.waitForFinished();  // the worker uses this object's members
}

bool MailFetchRun::Start(const std::string& accountName, const std::string& exportPath, bool quiet)
{
    const QString title = QStringLiteral("Fetch Mail");
    quiet_ = quiet;
    const std::vector<std::string> names =
        accountName.empty() ? ImapAccountNames(state_.IniFile) : std::vector<std::string>{accountName};
    if (names.empty()) {
        platform_.MsgBox(QStringLiteral("No mail server account is set up. Add one to the configuration file as "
                                        "described in the help (Mail server accounts)."),
                         kMsgExclamation, title);
        return false;
    }
    std::size_t chosen = 0;
    if (names.size() > 1) {
        QStringList items;
        for (const std::string& name : names)
            items << Q(name);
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
            window_.ShowStatus(Q(account_.name + ": " + checked.Text()));
        else
            platform_.MsgBox(Q(account_.name + ": " + checked.Text()), kMsgExclamation, title);
        return false;
    }

    // The password: kept for this run, else the keyring's (unless the server refused it), else asked.
    std::string password;
    if (const auto kept = state_.AccountPasswords.find(account_.name); kept != state_.AccountPasswords.end()) {
        password = kept->second;
    } else if (const auto stored = state_.PasswordRefused.count(account_.name)
                       ? std::nullopt
                       : platform_.KeyringRead(MailAccountKeyringKey(account_));
               stored && !stored->isEmpty()) {
        password = stored->toStdString();
    } else if (quiet_) {
        window_.ShowStatus(Q(account_.name + ": a password is needed; fetch the account with Fetch Mail first"));
        return false;
    } else {
        const QString typed = platform_.PasswordBox(
            QStringLiteral("Password of %1 on %2:").arg(Q(account_.user), Q(account_.server)), title);
        if (typed.isEmpty())
            return false;
        password = typed.toStdString();
        passwordAsked_ = true;
    }

    if (!exportPath.empty()) {
        exportPath_ = exportPath;
    } else if (!account_.exportName.empty()) {
        const auto path = ExportFilePath(state_.AppPath, account_.exportName, state_.IniFile);
        if (!path) {
            platform_.MsgBox(Q(account_.name + ": the export file must stay inside the program folder: " +
                               account_.exportName),
                             kMsgExclamation, title);
            return false;
        }
        exportPath_ = *path;
    } else {
        exportPath_ = ChooseBatchExportFile(state_, platform_, window_);
        if (exportPath_.empty())
            return false;
    }

    intake_.settings = state_.Settings;
    if (intake_.settings.dateField())
        intake_.dateText = platform_.ShortDate().toStdString();
    options_.password = std::move(password);
    options_.cacheFolder = ImapCacheFolder(state_.AppPath, account_);
    options_.cancel = &cancel_;

    if (!quiet_) {
        progress_ = new QProgressDialog(dialogParent_);
        progress_->setObjectName(QStringLiteral("dlgFetchProgress"));
        progress_->setWindowTitle(title);
        progress_->setRange(0, 0);  // how many messages are new is known only on the server
        progress_->setMinimumDuration(0);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            cancel_ = true;
            if (progress_)
                progress_->setLabelText(QStringLiteral("Stopping after the message being exported..."));
        });
        progressTimer_ = new QTimer(this);
        connect(progressTimer_, &QTimer::timeout, this, &MailFetchRun::UpdateProgress);
        progressTimer_->start(100);
        UpdateProgress();
        progress_->show();
    }

    // The worker reads only account_, options_, intake_ and exportPath_ until it ends.
    watcher_.setFuture(QtConcurrent::run([this] {
        ExportTarget target(exportPath_);
        ExportSink sink(target, false);
        return FetchAccount(account_, options_, intake_, &sink, [this](const IntakeOutcome& outcome) {
            ++seen_;
            if (outcome.outcome == Outcome::Exported)
                ++exported_;
        });
    }));
    return true;
}

void MailFetchRun::UpdateProgress()
{
    if (!progress_ || cancel_)
        return;
    progress_->setLabelText(QStringLiteral("%1 on %2\n%3 message%4 read, %5 exported")
                                .arg(Q(account_.folder), Q(account_.server))
                                .arg(static_cast<qulonglong>(seen_))
                                .arg(seen_ == 1 ? QString() : QStringLiteral("s"))
                                .arg(static_cast<qulonglong>(exported_)));
}

void MailFetchRun::Finish()
{
    result_ = watcher_.result();
    const bool cancelled = cancel_;  // before closing the progress dialog, which says "canceled" then
    if (progressTimer_)
        progressTimer_->stop();
    if (progress_) {
        progress_->close();
        progress_->deleteLater();
    }
    const QString title = QStringLiteral("Fetch Mail");
    const bool loginRefused = result_.fetch.status.Text().find("refused the user name or password") != std::string::npos;
    if (loginRefused) {
        state_.AccountPasswords.erase(account_.name);
        state_.PasswordRefused.insert(account_.name);
    } else if (result_.fetch.status.ok() || result_.fetch.fetched > 0) {
        state_.PasswordRefused.erase(account_.name);
        // A password typed now and accepted goes to the keyring; without one, it is kept for this
        // run only.
        if (passwordAsked_ && !platform_.KeyringWrite(MailAccountKeyringKey(account_), Q(options_.password)))
            state_.AccountPasswords[account_.name] = options_.password;
    }
    window_.ShowStatus(QStringLiteral("Fetch Mail%1: %2 new message%3, %4 exported to %5, %6 duplicates, %7 failed")
                           .arg(result_.counts.cancelled ? QStringLiteral(" (cancelled)") : QString())
                           .arg(static_cast<qulonglong>(result_.fetch.fetched))
                           .arg(result_.fetch.fetched == 1 ? QString() : QStringLiteral("s"))
                           .arg(static_cast<qulonglong>(result_.counts.exported))
                           .arg(QFileInfo(QFile::decodeName(QByteArray::fromStdString(exportPath_))).fileName())
                           .arg(static_cast<qulonglong>(result_.counts.duplicates))
                           .arg(static_cast<qulonglong>(result_.counts.failed)));
    if (!result_.fetch.status.ok() && !cancelled && quiet_) {
        window_.ShowStatus(Q(account_.name + ": " + result_.fetch.status.Text()));
    } else if (!result_.fetch.status.ok() && !cancelled) {
        QString text = Q(account_.name + ": " + result_.fetch.status.Text());
        if (result_.counts.exported > 0)
            text += QStringLiteral("\n\nThe %1 record(s) exported before it are kept.")
                        .arg(static_cast<qulonglong>(result_.counts.exported));
        if (!result_.fetch.serverKey.empty()) {
            text += QStringLiteral("\n\nThe server's certificate has the key\n%1\n\nTrust this certificate from now "
                                   "on? Answer Yes only when that is the key of your server's certificate.")
                        .arg(Q(result_.fetch.serverKey));
            if (platform_.MsgBox(text, kMsgQuestionYesNoCancel | kMsgDefaultButton2, title) == kAnswerYes) {
                account_.trustedKey = result_.fetch.serverKey;
                const Status saved = SaveImapAccount(state_.IniFile, account_);
                if (!saved.ok())
                    platform_.MsgBox(Q(state_.IniFile + ": " + saved.Text()), kMsgExclamation, title);
            }
        } else {
            platform_.MsgBox(text, kMsgExclamation, title);
        }
    }
    if (result_.fetch.status.ok())
        waitRequest_ = MailWaitRequest{account_, options_.password, result_.fetch.uidNext};
    options_.password.assign(options_.password.size(), '\0');
    emit finished();
    deleteLater();
}

}  // namespace kestrune
