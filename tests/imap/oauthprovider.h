// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An OAuth2 provider for a test (tests/imap/oauth_server.py, http on 127.0.0.1): authorization
// with PKCE, tokens, refresh and token introspection; started when made, stopped when destroyed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "imap/imapaccount.h"
#include "../test_support.h"

namespace kestrune::test {

class OAuthProvider {
public:
    // Knows one client and one user; its access tokens last lifetimeSeconds. Rotating, each
    // refresh replaces the refresh token.
    OAuthProvider(const std::string& clientId, int lifetimeSeconds, bool rotating = false)
    {
        const std::string portFile = dir_.file("port");
        const std::string lifetime = std::to_string(lifetimeSeconds);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("python3", "python3", KESTRUNE_OAUTH_SERVER, dir_.path().c_str(), clientId.c_str(), "kestrune",
                     lifetime.c_str(), rotating ? "rotate" : "keep", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !FileExists(portFile); ++i)
            ::usleep(50 * 1000);
        if (!FileExists(portFile)) {
            Stop();
            throw std::runtime_error("the OAuth2 test provider did not start");
        }
        port_ = std::stoi(ReadFile(portFile));
    }
    ~OAuthProvider() { Stop(); }
    OAuthProvider(const OAuthProvider&) = delete;
    OAuthProvider& operator=(const OAuthProvider&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The account's OAuth2 keys for this provider.
    void SignInWith(ImapAccount& account, const std::string& clientId) const
    {
        account.auth = ImapAuth::OAuth2;
        account.oauthProvider = "custom";
        account.oauthClientId = clientId;
        account.oauthAuthorizeUrl = Url("/authorize");
        account.oauthTokenUrl = Url("/token");
        account.oauthScope = "mail";
    }
    // Every token it gave stops working.
    void RevokeAll() const { Curl("-X POST " + ShellQuote(Url("/admin/revoke"))); }
    // The token requests it took, as JSON.
    std::string Log() const { return Curl(ShellQuote(Url("/admin/log"))); }
    // What a browser does with the address: follows the provider's answer back to the program.
    std::string Browse(const std::string& url) const { return Curl("-L " + ShellQuote(url)); }

private:
    std::string Curl(const std::string& arguments) const
    {
        return RunCommand("curl -s --max-time 20 " + arguments, dir_).out;
    }
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kestrune::test
