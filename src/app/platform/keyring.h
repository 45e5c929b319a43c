// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's keyring (the Secret Service or KWallet, through QtKeychain), where mail account
// passwords are kept. The keyring answers over D-Bus when it can, through the event loop; nothing
// waits for it.

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace kestrune {

struct ImapAccount;

// Asks for the password kept under key; done hears it, or nothing when there is none or no
// keyring answers. done is not called once context (when not null) is gone, which also drops the
// request.
void ReadKeyring(const QString& key, QObject* context, std::function<void(const std::optional<QString>&)> done);
// Keeps password under key; done hears false when no keyring took it.
void WriteKeyring(const QString& key, const QString& password, QObject* context, std::function<void(bool)> done);

// Where the keyring keeps an account's password: "user@server (account)".
QString MailAccountKeyringKey(const ImapAccount& account);
// Where the keyring keeps an account's OAuth2 sign-in (its refresh token): "oauth2 user@server
// (account)".
QString OAuthKeyringKey(const ImapAccount& account);

}  // namespace kestrune
