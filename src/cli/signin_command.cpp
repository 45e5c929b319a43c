// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/signin_command.h"

#include <spawn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/account_login.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/stopsignals.h"
#include "core/apppath.h"
#include "core/settings.h"
#include "imap/imapaccount.h"
#include "imap/oauth2.h"

extern char** environ;

namespace kestrune::cli {
namespace {

constexpr const char* kSigninAbout = R"(Signs in to the mail server account ACCOUNT with OAuth2, as mail programs do, for an account
with Auth=oauth2 (see the help file: Signing in with OAuth2). It prints the address of the
provider's sign-in page, and opens it in the browser when there is a desktop; once you have signed
in there, the provider sends the browser back to this program, which listens on 127.0.0.1 for
that answer alone. The refresh token the provider gives is kept in the desktop's keyring, or, when
there is none, in the file Mail/ACCOUNT.signin of the program folder, readable by you only (said
so); never in the configuration file. "kestrune-cli fetch ACCOUNT" then logs in with access
tokens renewed from it, until the provider stops taking it: then sign in again.

The provider is the account's OAuthProvider (google or microsoft have their addresses preset;
custom takes OAuthAuthorizeUrl, OAuthTokenUrl and OAuthScope). OAuthClientId is the client id the
provider gave you when you registered the program; a provider that gives a client secret with it
(Google does) needs that secret too, from --client-secret-file, a file only you can read.
)";

struct Options {
    std::optional<std::string> ini, clientSecretFile, wait;
    bool noBrowser = false, help = false;
};

std::vector<Option> SigninOptionList(Options& o)
{
    return {
        {"--client-secret-file", "FILE", "the client secret the provider gave with the client id, on the first line\n"
                                         "of FILE, readable by its owner only", StoreIn(o.clientSecretFile)},
        {"--no-browser", "", "only print the sign-in address, even on a desktop", StoreIn(o.noBrowser)},
        {"--wait", "SECONDS", "how long to wait for the browser's answer (default 300)", StoreIn(o.wait)},
        {"--ini", "PATH", "read the settings from PATH instead of kestrune.ini", StoreIn(o.ini)},
        {"--help", "", "show this help", StoreIn(o.help), 'h'},
    };
}

// The desktop's browser, started without waiting for it (xdg-open chooses it).
void OpenBrowser(const std::string& url)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland))
        return;
    char program[] = "xdg-open";
    std::string address = url;
    char* argv[] = {program, address.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        Output::say("the browser could not be opened (xdg-open): open the address yourself");
}

}  // namespace

int RunSignin(const std::vector<std::string>& args, char** argv)
{
    Options o;
    const std::vector<Option> options = SigninOptionList(o);
    const std::vector<std::string> operands = ParseOptions(args, options);
    if (o.help) {
        Output out;
        out.write(HelpText({kSigninUsage, kSigninAbout, {}}, options));
        return out.finish() ? 0 : 1;
    }
    if (operands.size() != 1)
        throw UsageError(operands.empty() ? "name the account to sign in to" : "signin takes one account");
    int waitSeconds = 300;
    if (o.wait) {
        const double seconds = LeadingNumber(*o.wait);
        if (!(seconds >= 1 && seconds <= 3600))
            throw UsageError("--wait takes a number of seconds from 1 to 3600");
        waitSeconds = static_cast<int>(seconds);
    }
    const AppPaths paths = ResolveAppPaths();
    const std::string iniFile = o.ini ? *o.ini : paths.iniFile;
    const std::optional<ImapAccount> account = LoadImapAccount(iniFile, operands.front());
    if (!account) {
        Output::say(operands.front(), "no such account: the configuration file has no Server in [" +
                                          ImapAccountSection(operands.front()) + "]");
        return 1;
    }
    if (account->auth != ImapAuth::OAuth2) {
        Output::say(account->name, "the account logs in with a password; set Auth=oauth2 in [" +
                                       ImapAccountSection(account->name) + "] to sign in with OAuth2");
        return 1;
    }
    OAuthEndpoints endpoints;
    if (Status checked = CheckImapAccount(*account); !checked.ok() || !(checked = OAuthEndpointsOf(*account, endpoints)).ok()) {
        Output::say(account->name, checked.Text());
        return 1;
    }
    OAuthGrant grant;
    if (o.clientSecretFile) {
        const std::optional<std::string> secret = ReadSecretFile(*o.clientSecretFile, "client secret file");
        if (!secret)
            return 1;
        grant.clientSecret = *secret;
    }
    StopSignals* const interrupts = CatchStopSignals();
    if (!interrupts) {
        Output::say(std::strerror(errno));
        return 1;
    }
    LoopbackRedirect listener;
    if (!listener.status().ok()) {
        Output::say(listener.status().Text());
        return 1;
    }
    const OAuthSignIn signIn = NewOAuthSignIn(listener.port());
    const std::string url = AuthorizationUrl(endpoints, *account, signIn);
    Output out;
    out.write("Sign in to " + account->name + " in your browser, at this address:\n\n" + url +
              "\n\nWaiting for the answer on " + signIn.redirectUri + " ...\n");
    if (!out.finish())  // said before the wait
        return 1;
    if (!o.noBrowser)
        OpenBrowser(url);
    std::string code;
    if (const Status answered = listener.WaitForCode(signIn.state, waitSeconds, &interrupts->stop, code); !answered.ok()) {
        Output::say(account->name, answered.cancelled() ? "the sign-in was interrupted" : answered.Text());
        return 1;
    }
    OAuthAccess access;
    if (const Status redeemed = RedeemOAuthCode(endpoints, *account, signIn, code, grant, access); !redeemed.ok()) {
        Output::say(account->name, redeemed.Text());
        return 1;
    }
    if (!KeepGrant(*account, paths.appPath, grant, argv))
        return 1;
    out.write("Signed in to " + account->name + " as " + account->user + ".\n");
    return out.finish() ? 0 : 1;
}

}  // namespace kestrune::cli
