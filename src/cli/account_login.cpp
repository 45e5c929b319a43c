// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/account_login.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/platform/keyring.h"
#include "cli/output.h"
#include "core/uniquefd.h"
#include "imap/secretcommand.h"

namespace kestrune::cli {
namespace {

// The most of a secret file read: its first line, which must end within it.
constexpr std::size_t kMaxSecretLine = 4096;

// Runs Qt's event loop until the keyring has answered; a QCoreApplication is made when there is
// none yet.
template <typename Ask>
void AskKeyring(char** argv, Ask ask)
{
    std::optional<QCoreApplication> app;
    int argc = 1;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    bool answered = false;
    QObject asking;
    ask(&asking, [&answered] {
        answered = true;
        QCoreApplication::exit(0);
    });
    if (!answered)
        QCoreApplication::exec();
}

std::string SignInAgainText(const ImapAccount& account)
{
    return "sign in again with \"kestrune-cli signin " + account.name + "\" (or Sign in... in Mail Accounts)";
}

}  // namespace

std::optional<std::string> ReadSecretFile(const std::string& path, const std::string& what)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        Output::say(path, std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        Output::say(path, "the " + what + " is not a regular file");
        return std::nullopt;
    }
    if ((info.st_mode & 077) != 0) {
        Output::say(path, "the " + what + " is refused: others than its owner can read or change it (chmod 600)");
        return std::nullopt;
    }
    std::string head(kMaxSecretLine + 1, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Output::say(path, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    head.resize(got);
    const std::size_t end = head.find_first_of("\r\n");
    if (end == std::string::npos ? got > kMaxSecretLine : end > kMaxSecretLine) {
        Output::say(path, "the " + what + " is refused: its first line is longer than " +
                              std::to_string(kMaxSecretLine) + " bytes");
        return std::nullopt;
    }
    std::string secret = head.substr(0, end);
    head.assign(head.size(), '\0');
    if (secret.empty()) {
        Output::say(path, "the " + what + " is empty");
        return std::nullopt;
    }
    return secret;
}

std::optional<std::string> KeyringText(const std::string& key, char** argv)
{
    std::optional<QString> kept;
    AskKeyring(argv, [&](QObject* context, auto answered) {
        ReadKeyring(QString::fromStdString(key), context, [&kept, answered](const std::optional<QString>& text) {
            kept = text;
            answered();
        });
    });
    if (!kept || kept->isEmpty())
        return std::nullopt;
    return kept->toStdString();
}

bool KeepInKeyring(const std::string& key, const std::string& text, char** argv)
{
    bool kept = false;
    AskKeyring(argv, [&](QObject* context, auto answered) {
        WriteKeyring(QString::fromStdString(key), QString::fromStdString(text), context, [&kept, answered](bool done) {
            kept = done;
            answered();
        });
    });
    return kept;
}

std::string GrantKeyringKey(const ImapAccount& account)
{
    return OAuthKeyringKey(account).toStdString();
}

std::optional<KeptGrant> LoadKeptGrant(const ImapAccount& account, const std::string& appPath, char** argv)
{
    KeptGrant kept;
    if (const auto text = KeyringText(GrantKeyringKey(account), argv); text && ParseGrant(*text, kept.grant))
        return kept;
    const std::string file = OAuthGrantFile(appPath, account);
    const Status loaded = LoadGrantFile(file, kept.grant);
    if (loaded.ok()) {
        kept.inFile = true;
        return kept;
    }
    if (!(loaded.kind() == StatusKind::System && loaded.code() == ENOENT))
        Output::say(file, loaded.Text());
    return std::nullopt;
}

bool KeepGrant(const ImapAccount& account, const std::string& appPath, const OAuthGrant& grant, char** argv)
{
    if (KeepInKeyring(GrantKeyringKey(account), GrantText(grant), argv))
        return true;
    const std::string file = OAuthGrantFile(appPath, account);
    if (const Status saved = SaveGrantFile(file, grant); !saved.ok()) {
        Output::say(file, "the sign-in could not be kept: no keyring took it, and the file: " + saved.Text());
        return false;
    }
    Output::say(account.name, "no keyring took the sign-in: it is kept in " + file + ", readable by you only");
    return true;
}

bool AccountLogin::Prepare(const ImapAccount& account, const std::string& appPath,
                           const std::optional<std::string>& passwordFile, char** argv, ImapFetchOptions& fetch)
{
    account_ = account;
    appPath_ = appPath;
    if (account.auth == ImapAuth::OAuth2 && passwordFile) {
        Output::say(account.name, "the account signs in with OAuth2 (Auth=oauth2): --password-file is for an account "
                                  "that logs in with a password");
        return false;
    }
    if (account.auth == ImapAuth::Password && passwordFile) {
        const std::optional<std::string> password = ReadSecretFile(*passwordFile, "password file");
        if (!password)
            return false;
        fetch.password = *password;
        return true;
    }
    // Asked again for each connection: a token printed by a helper may be renewed meanwhile.
    if ((fetch.secret = AccountCommandSecret(account)))
        return true;
    if (account.auth == ImapAuth::OAuth2) {
        OAuthEndpoints endpoints;
        if (const Status known = OAuthEndpointsOf(account, endpoints); !known.ok()) {
            Output::say(account.name, known.Text());
            return false;
        }
        const std::optional<KeptGrant> kept = LoadKeptGrant(account, appPath, argv);
        if (!kept) {
            Output::say(account.name, "not signed in: sign in with \"kestrune-cli signin " + account.name +
                                          "\" (or Sign in... in Mail Accounts), or set TokenCommand");
            return false;
        }
        grantInFile_ = kept->inFile;
        session_ = std::make_shared<OAuthSession>(account, endpoints, kept->grant);
        fetch.secret = [session = session_](std::string& token) { return session->Token(token); };
        return true;
    }
    const std::optional<std::string> kept = KeyringText(MailAccountKeyringKey(account).toStdString(), argv);
    if (!kept) {
        Output::say(account.name, "a password is needed: the keyring holds none for this account; name a file "
                                  "holding it with --password-file FILE, or set PasswordCommand");
        return false;
    }
    fetch.password = *kept;
    return true;
}

void AccountLogin::Finish(char** argv)
{
    if (!session_)
        return;
    if (session_->SignInAgain()) {
        Output::say(account_.name, "the provider no longer takes this sign-in: " + SignInAgainText(account_));
        return;
    }
    bool changed = false;
    const OAuthGrant grant = session_->Grant(&changed);
    if (!changed)
        return;
    if (grantInFile_) {
        if (const Status saved = SaveGrantFile(OAuthGrantFile(appPath_, account_), grant); !saved.ok())
            Output::say(account_.name, "the renewed sign-in could not be kept: " + saved.Text());
    } else if (!KeepInKeyring(GrantKeyringKey(account_), GrantText(grant), argv)) {
        Output::say(account_.name, "the renewed sign-in could not be kept in the keyring");
    }
}

}  // namespace kestrune::cli
