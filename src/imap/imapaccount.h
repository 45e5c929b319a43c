// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mail server account from which responses are fetched (IMAP). Its settings live in the
// configuration file, in a section "[Account NAME]"; the password never does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kestrune {

enum class ImapSecurity {
    Tls,       // TLS from the first byte (port 993)
    StartTls,  // a plain connection turned into TLS before logging in (port 143)
    Plain,     // no encryption: only for a server on this machine
};

// The minutes between fetches of a watched account: WatchMinutes, else 5.
inline constexpr double kDefaultWatchMinutes = 5;
inline constexpr double kMinWatchMinutes = 0.05;
inline constexpr double kMaxWatchMinutes = 24 * 60;
// Whether a number of minutes is one a watch can wait: from 0.05 to 1440.
inline bool IsWatchMinutes(double minutes)
{
    return minutes >= kMinWatchMinutes && minutes <= kMaxWatchMinutes;
}

// How an account logs in: with a password (typed, kept in the keyring, or printed by
// PasswordCommand), or with an OAuth2 access token (SASL OAUTHBEARER or XOAUTH2).
enum class ImapAuth { Password, OAuth2 };

struct ImapAccount {
    std::string name;
    std::string server;
    int port = 0;  // 0: the usual port of the security
    ImapSecurity security = ImapSecurity::Tls;
    std::string user;
    std::string folder = "INBOX";
    // Only messages whose sender contains searchFrom and whose subject contains searchSubject
    // (each when not empty); the server compares.
    std::string searchFrom, searchSubject;
    // The public key of a server certificate the user chose to trust although it does not verify
    // (a self-signed one), as "sha256//" and the base64 of the SHA-256 of the key.
    std::string trustedKey;
    bool markSeen = false;   // mark exported messages as read on the server
    std::string moveTo;      // move exported messages to this folder on the server
    std::string exportName;  // the export file the fetched responses go to when none is named
    // How often a watched account is fetched when its server cannot say that mail arrived, and
    // how long one IDLE wait lasts.
    double watchMinutes = kDefaultWatchMinutes;
    ImapAuth auth = ImapAuth::Password;
    // A program (its words split as a shell splits them, nothing expanded) that prints the
    // password, or with OAuth2 an access token, on its first line.
    std::string passwordCommand, tokenCommand;
    // OAuth2: google, microsoft (their endpoints preset) or custom, the program's client id as the
    // provider registered it, and the endpoints and scope a custom provider needs (each also
    // replaces a preset's).
    std::string oauthProvider, oauthClientId, oauthAuthorizeUrl, oauthTokenUrl, oauthScope;

    int Port() const { return port > 0 ? port : (security == ImapSecurity::Tls ? 993 : 143); }
};

// The configuration file's section of an account.
std::string ImapAccountSection(std::string_view name);

// The account of that name, or nothing when the configuration file has no server for it.
std::optional<ImapAccount> LoadImapAccount(const std::string& iniFile, std::string_view name);

// The names of the accounts of the configuration file, in its order.
std::vector<std::string> ImapAccountNames(const std::string& iniFile);

// Writes every setting of the account (never a password).
Status SaveImapAccount(const std::string& iniFile, const ImapAccount& account);

// Whether the server is this machine (localhost, 127.0.0.0/8, ::1).
bool IsLocalServer(std::string_view server);

// Why the account cannot be used, or success: a name that is no plain file name, a server name
// that is not a host name or address, no user, a folder name holding a line break, or an
// unencrypted connection to another machine.
Status CheckImapAccount(const ImapAccount& account);

std::string_view SecurityName(ImapSecurity security);
std::string_view AuthName(ImapAuth auth);
std::optional<ImapSecurity> SecurityFromName(std::string_view name);

}  // namespace kestrune
