// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How kestrune-cli logs in to a mail server account: with --password-file, PasswordCommand or the
// keyring's password; or, for Auth=oauth2, with TokenCommand or the sign-in kept by
// "kestrune-cli signin" (in the keyring, else in an owner-only file in the program folder).
// Built into kestrune-cli-qt only: the keyring answers through Qt's event loop.

#include <memory>
#include <optional>
#include <string>

#include "imap/imapfetch.h"
#include "imap/oauth2.h"

namespace kestrune::cli {

// The first line of a file that only its owner can read, said as refused otherwise (what names
// it in messages: "password file"). Only that line is read, whatever the file's size.
std::optional<std::string> ReadSecretFile(const std::string& path, const std::string& what);

// The keyring's text under key, waited for; nothing when it holds none or none answers.
std::optional<std::string> KeyringText(const std::string& key, char** argv);
// Keeps text in the keyring under key, waited for; false when no keyring took it.
bool KeepInKeyring(const std::string& key, const std::string& text, char** argv);

// Where a sign-in is kept: the keyring's key of an account's grant.
std::string GrantKeyringKey(const ImapAccount& account);

// A kept sign-in: the keyring's, else the file's; where it came from is remembered for keeping
// a replaced refresh token there too.
struct KeptGrant {
    OAuthGrant grant;
    bool inFile = false;
};
std::optional<KeptGrant> LoadKeptGrant(const ImapAccount& account, const std::string& appPath, char** argv);
// The keyring when it takes it, else the owner-only file (said so). False, said, when neither did.
bool KeepGrant(const ImapAccount& account, const std::string& appPath, const OAuthGrant& grant, char** argv);

class AccountLogin {
public:
    // Sets what fetch logs in with; false, after saying why, when there is nothing to log in with.
    bool Prepare(const ImapAccount& account, const std::string& appPath, const std::optional<std::string>& passwordFile,
                 char** argv, ImapFetchOptions& fetch);
    // After the fetch: a refresh token the provider replaced is kept, and a sign-in the provider
    // no longer takes is said with what to do.
    void Finish(char** argv);

private:
    ImapAccount account_;
    std::string appPath_;
    std::shared_ptr<OAuthSession> session_;
    bool grantInFile_ = false;
};

}  // namespace kestrune::cli
