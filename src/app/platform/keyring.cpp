#include "app/platform/keyring.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include "imap/imapaccount.h"

namespace kestrune {
namespace {

// The keyring's service name: every password of the program is kept under it, by account.
const QString kKeyringService = QStringLiteral("kestrune");

// Runs a keyring job to its end (the keyring answers over D-Bus); true when it succeeded.
bool RunKeyringJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

}  // namespace

std::optional<QString> ReadKeyring(const QString& key)
{
    QKeychain::ReadPasswordJob job(kKeyringService);
    job.setKey(key);
    if (!RunKeyringJob(job))
        return std::nullopt;
    return job.textData();
}

bool WriteKeyring(const QString& key, const QString& password)
{
    QKeychain::WritePasswordJob job(kKeyringService);
    job.setKey(key);
    job.setTextData(password);
    return RunKeyringJob(job);
}

QString MailAccountKeyringKey(const ImapAccount& account)
{
    return QString::fromStdString(account.user + "@" + account.server + " (" + account.name + ")");
}

}  // namespace kestrune
