// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/keyring.h"

#include <qt6keychain/keychain.h>

#include "imap/imapaccount.h"

namespace kestrune {
namespace {

// The keyring's service name: every password of the program is kept under it, by account.
const QString kKeyringService = QStringLiteral("kestrune");

// Starts a job owned by context, when there is one (it deletes itself once it has answered);
// answered hears it.
template <typename Job>
void StartKeyringJob(Job* job, QObject* context, std::function<void(Job&)> answered)
{
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, context ? context : job,
                     [job, answered = std::move(answered)] { answered(*job); });
    job->start();
}

}  // namespace

void ReadKeyring(const QString& key, QObject* context, std::function<void(const std::optional<QString>&)> done)
{
    auto* job = new QKeychain::ReadPasswordJob(kKeyringService, context);
    job->setKey(key);
    StartKeyringJob<QKeychain::ReadPasswordJob>(job, context, [done = std::move(done)](QKeychain::ReadPasswordJob& read) {
        done(read.error() == QKeychain::NoError ? std::optional<QString>(read.textData()) : std::nullopt);
    });
}

void WriteKeyring(const QString& key, const QString& password, QObject* context, std::function<void(bool)> done)
{
    auto* job = new QKeychain::WritePasswordJob(kKeyringService, context);
    job->setKey(key);
    job->setTextData(password);
    StartKeyringJob<QKeychain::WritePasswordJob>(job, context, [done = std::move(done)](QKeychain::WritePasswordJob& written) {
        done(written.error() == QKeychain::NoError);
    });
}

QString MailAccountKeyringKey(const ImapAccount& account)
{
    return QString::fromStdString(account.user + "@" + account.server + " (" + account.name + ")");
}

QString OAuthKeyringKey(const ImapAccount& account)
{
    return QStringLiteral("oauth2 ") + MailAccountKeyringKey(account);
}

}  // namespace kestrune
