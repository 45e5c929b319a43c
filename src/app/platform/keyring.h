#pragma once
// The desktop's keyring (the Secret Service or KWallet, through QtKeychain), where mail account
// passwords are kept. Each call waits for the keyring's answer.

#include <QString>

#include <optional>

namespace kestrune {

struct ImapAccount;

// The password kept under key; nothing when there is none or no keyring answers.
std::optional<QString> ReadKeyring(const QString& key);
// Keeps password under key; false when no keyring took it.
bool WriteKeyring(const QString& key, const QString& password);

// Where the keyring keeps an account's password: "user@server (account)".
QString MailAccountKeyringKey(const ImapAccount& account);

}  // namespace kestrune
