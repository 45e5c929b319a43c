// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Signing in to a mail account with OAuth2, as RFC 8252 has desktop programs do: the browser
// opens the provider's authorization page, which sends its code back to a listener on the
// loopback address (127.0.0.1, a port chosen for the sign-in); the code, with the PKCE verifier
// only this sign-in knows, buys a refresh token, which buys the short-lived access tokens that log
// in to IMAP (SASL OAUTHBEARER or XOAUTH2). Where the refresh token is kept (the keyring, or an
// owner-only file) is the caller's: this knows only its text.

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "core/status.h"
#include "imap/imapaccount.h"

namespace kestrune {

// A provider's endpoints and the scope that reaches its mail.
struct OAuthEndpoints {
    std::string authorizeUrl, tokenUrl, scope;
};

// The account's endpoints: the preset of its OAuthProvider (google, microsoft) with any of the
// account's own OAuthAuthorizeUrl, OAuthTokenUrl and OAuthScope in place of the preset's; a
// failure when one is missing, an address is not https (http only to this machine), there is no
// OAuthClientId, or the provider is unknown.
Status OAuthEndpointsOf(const ImapAccount& account, OAuthEndpoints& endpoints);

// What a sign-in keeps: the refresh token, and the client secret a provider may require with it
// (Google's desktop clients have one). Its text is what the keyring or the file holds.
struct OAuthGrant {
    std::string refreshToken;
    std::string clientSecret;
};
std::string GrantText(const OAuthGrant& grant);
// Nothing when the text is not a grant (or holds no refresh token).
bool ParseGrant(std::string_view text, OAuthGrant& grant);

// One sign-in's secrets for the browser's round trip.
struct OAuthSignIn {
    std::string verifier;     // PKCE code verifier (43 characters of base64url)
    std::string challenge;    // its S256 challenge
    std::string state;        // ties the answer to this sign-in
    std::string redirectUri;  // http://127.0.0.1:PORT/
};
// Fresh random verifier and state for a listener's port.
OAuthSignIn NewOAuthSignIn(int port);
// The authorization page's address for the account's user.
std::string AuthorizationUrl(const OAuthEndpoints& endpoints, const ImapAccount& account, const OAuthSignIn& signIn);

// The listener on 127.0.0.1 the browser is sent back to with the code.
class LoopbackRedirect {
public:
    LoopbackRedirect();  // binds a port the system chooses; status() says whether it could
    ~LoopbackRedirect();
    LoopbackRedirect(const LoopbackRedirect&) = delete;
    LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

    const Status& status() const { return status_; }
    int port() const { return port_; }
    // Waits for the browser's request carrying state, answering it with a page that says how the
    // sign-in went, and gives its code; requests for other addresses or another state are
    // answered and ignored. Fails when the provider said no (the user refused, say), after
    // `seconds`, or cancelled once cancel is set.
    Status WaitForCode(const std::string& state, int seconds, const std::atomic<bool>* cancel, std::string& code);

private:
    int fd_ = -1;
    int port_ = 0;
    Status status_;
};

// An access token and when it stops working.
struct OAuthAccess {
    std::string token;
    std::time_t obtained = 0, expires = 0;
};

// The code the browser brought back, traded for the grant and a first access token.
Status RedeemOAuthCode(const OAuthEndpoints& endpoints, const ImapAccount& account, const OAuthSignIn& signIn,
                       const std::string& code, OAuthGrant& grant, OAuthAccess& access);
// A new access token for the grant (whose refresh token the provider may replace). A grant the
// provider no longer takes (revoked, expired, another client's) fails saying the user must sign
// in again, and sets *signInAgain.
Status RefreshOAuthAccess(const OAuthEndpoints& endpoints, const ImapAccount& account, OAuthGrant& grant,
                          OAuthAccess& access, bool* signInAgain = nullptr);

// An account's access tokens from its grant, each renewed shortly before it expires; usable from
// any thread (a watch's fetches and waits).
class OAuthSession {
public:
    OAuthSession(ImapAccount account, OAuthEndpoints endpoints, OAuthGrant grant, OAuthAccess access = {});
    // A token good for a while yet (a minute, or a quarter of its life when that is shorter),
    // refreshed when needed.
    Status Token(std::string& token);
    // The grant as it is now (the provider may have replaced the refresh token), and whether it
    // changed since it was given, for the caller to keep.
    OAuthGrant Grant(bool* changed = nullptr) const;
    bool SignInAgain() const;

private:
    mutable std::mutex mutex_;
    const ImapAccount account_;
    const OAuthEndpoints endpoints_;
    const std::string givenRefresh_;
    OAuthGrant grant_;
    OAuthAccess access_;
    bool signInAgain_ = false;
};

// The owner-only file that keeps an account's grant where there is no keyring:
// AppPath "Mail/" NAME ".signin".
std::string OAuthGrantFile(std::string_view appPath, const ImapAccount& account);
// Written whole (a new file renamed into place), readable and writable by its owner only.
Status SaveGrantFile(const std::string& path, const OAuthGrant& grant);
// Refuses a file others can read or change. A missing file is a System failure with ENOENT.
Status LoadGrantFile(const std::string& path, OAuthGrant& grant);

}  // namespace kestrune
