// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/imapaccount.h"

#include <algorithm>
#include <cctype>

#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"

namespace kestrune {
namespace {

bool IsYes(std::string_view value)
{
    return value == "1" || value == "yes" || value == "Yes" || value == "true" || value == "True";
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string ImapAccountSection(std::string_view name)
{
    return "Account " + std::string(name);
}

std::string_view SecurityName(ImapSecurity security)
{
    switch (security) {
    case ImapSecurity::Tls: return "TLS";
    case ImapSecurity::StartTls: return "STARTTLS";
    case ImapSecurity::Plain: return "None";
    }
    return "TLS";
}

std::string_view AuthName(ImapAuth auth)
{
    return auth == ImapAuth::OAuth2 ? "oauth2" : "password";
}

std::optional<ImapSecurity> SecurityFromName(std::string_view name)
{
    for (ImapSecurity security : {ImapSecurity::Tls, ImapSecurity::StartTls, ImapSecurity::Plain}) {
        if (EqualNoCase(name, SecurityName(security)))
            return security;
    }
    return std::nullopt;
}

std::optional<ImapAccount> LoadImapAccount(const std::string& iniFile, std::string_view name)
{
    const auto text = ReadWholeProfile(iniFile);
    if (!text)
        return std::nullopt;
    const std::string section = ImapAccountSection(name);
    auto get = [&](std::string_view key) {
        return std::string(TrimSpaces(ProfileLookup(*text, section, key).value_or("")));
    };
    ImapAccount account;
    account.name = std::string(name);
    account.server = get("Server");
    if (account.server.empty())
        return std::nullopt;
    account.port = static_cast<int>(LeadingNumber(get("Port")));
    const std::string security = get("Security");
    // An unknown word is taken as the strictest choice, never as no encryption.
    account.security = security.empty() ? ImapSecurity::Tls : SecurityFromName(security).value_or(ImapSecurity::Tls);
    account.user = get("User");
    if (const std::string folder = get("Folder"); !folder.empty())
        account.folder = folder;
    account.searchFrom = get("SearchFrom");
    account.searchSubject = get("SearchSubject");
    account.trustedKey = get("TrustedKey");
    account.markSeen = IsYes(get("MarkSeen"));
    account.moveTo = get("MoveTo");
    account.exportName = get("Export");
    // A value out of range is a slip of the pen: the usual interval, not a refusal to watch.
    if (const std::string minutes = get("WatchMinutes"); !minutes.empty() && IsWatchMinutes(LeadingNumber(minutes)))
        account.watchMinutes = LeadingNumber(minutes);
    const std::string auth = get("Auth");
    account.auth = EqualNoCase(auth, "oauth2") ? ImapAuth::OAuth2 : ImapAuth::Password;
    account.passwordCommand = get("PasswordCommand");
    account.tokenCommand = get("TokenCommand");
    account.oauthProvider = get("OAuthProvider");
    account.oauthClientId = get("OAuthClientId");
    account.oauthAuthorizeUrl = get("OAuthAuthorizeUrl");
    account.oauthTokenUrl = get("OAuthTokenUrl");
    account.oauthScope = get("OAuthScope");
    return account;
}

std::vector<std::string> ImapAccountNames(const std::string& iniFile)
{
    std::vector<std::string> names;
    const auto text = ReadWholeProfile(iniFile);
    if (!text)
        return names;
    constexpr std::string_view kPrefix = "[Account ";
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        const std::string_view line = TrimSpaces(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() > kPrefix.size() + 1 && line.substr(0, kPrefix.size()) == kPrefix && line.back() == ']') {
            std::string name(line.substr(kPrefix.size(), line.size() - kPrefix.size() - 1));
            if (LoadImapAccount(iniFile, name))
                names.push_back(std::move(name));
        }
    }
    return names;
}

Status SaveImapAccount(const std::string& iniFile, const ImapAccount& account)
{
    const std::string port = account.port > 0 ? std::to_string(account.port) : std::string();
    return WriteProfileStrings(iniFile, ImapAccountSection(account.name),
                               {{"Server", account.server},
                                {"Port", port},
                                {"Security", SecurityName(account.security)},
                                {"User", account.user},
                                {"Folder", account.folder},
                                {"SearchFrom", account.searchFrom},
                                {"SearchSubject", account.searchSubject},
                                {"TrustedKey", account.trustedKey},
                                {"MarkSeen", account.markSeen ? "1" : "0"},
                                {"MoveTo", account.moveTo},
                                {"Export", account.exportName},
                                {"Auth", AuthName(account.auth)},
                                {"PasswordCommand", account.passwordCommand},
                                {"TokenCommand", account.tokenCommand},
                                {"OAuthProvider", account.oauthProvider},
                                {"OAuthClientId", account.oauthClientId},
                                {"OAuthAuthorizeUrl", account.oauthAuthorizeUrl},
                                {"OAuthTokenUrl", account.oauthTokenUrl},
                                {"OAuthScope", account.oauthScope}});
}

bool IsLocalServer(std::string_view server)
{
    if (server == "localhost" || server == "::1" || server == "[::1]")
        return true;
    // 127.x.y.z
    if (server.substr(0, 4) != "127.")
        return false;
    int dots = 0;
    for (char c : server.substr(4)) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 2;
}

Status CheckImapAccount(const ImapAccount& account)
{
    auto invalid = [](std::string message) { return Status::Failure(StatusKind::Invalid, std::move(message)); };
    if (account.name.empty() || account.name.front() == '.' || account.name.find('/') != std::string::npos ||
        HasLineBreak(account.name) || account.name.find(']') != std::string::npos)
        return invalid("an account name must be a plain name, without \"/\", \"]\" or a leading \".\"");
    // A host name or an address, nothing that could change the URL it is put in.
    const bool hostOk = !account.server.empty() &&
        std::all_of(account.server.begin(), account.server.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
        });
    if (!hostOk)
        return invalid("the server must be a host name or an address: " + account.server);
    if (account.port < 0 || account.port > 65535)
        return invalid("the port must be a number from 1 to 65535");
    if (account.user.empty())
        return invalid("the account has no user name");
    for (const std::string* text : {&account.folder, &account.moveTo, &account.searchFrom, &account.searchSubject}) {
        if (HasLineBreak(*text) || text->find('\0') != std::string::npos)
            return invalid("a folder or search text must be one line");
    }
    if (account.folder.empty())
        return invalid("the account has no folder");
    for (const std::string* text : {&account.passwordCommand, &account.tokenCommand, &account.oauthClientId,
                                    &account.oauthAuthorizeUrl, &account.oauthTokenUrl, &account.oauthScope}) {
        if (HasLineBreak(*text) || text->find('\0') != std::string::npos)
            return invalid("a command, client id, address or scope of an account must be one line");
    }
    if (account.security == ImapSecurity::Plain && !IsLocalServer(account.server))
        return invalid("an unencrypted connection is only allowed to a server on this machine; use TLS or STARTTLS "
                       "for " + account.server);
    return Status();
}

}  // namespace kestrune
