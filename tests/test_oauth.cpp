// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in as mail programs do: PasswordCommand and TokenCommand run as programs without a
// shell, and OAuth2 end to end: an OAuth2 provider written for the tests (authorization with
// PKCE, tokens, refresh, introspection) and Dovecot with its oauth2 password database asking
// that provider whether each access token is good, both on 127.0.0.1.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "imap/imapaccount.h"
#include "imap/imapfetch.h"
#include "imap/imapserver.h"
#include "imap/oauth2.h"
#include "imap/oauthprovider.h"
#include "imap/secretcommand.h"
#include "intake/accountfetch.h"
#include "intake/formsink.h"
#include "test_support.h"

namespace kestrune {
namespace {

using test::ImapServer;
using test::OAuthProvider;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(CommandWords, SplitAsAShellSplitsWithNothingExpanded)
{
    const struct {
        const char* line;
        std::vector<std::string> words;  // empty: refused
        const char* says;
    } cases[] = {
        {"pass show mail/orders", {"pass", "show", "mail/orders"}, ""},
        {"  secret-tool   lookup\tservice imap  ", {"secret-tool", "lookup", "service", "imap"}, ""},
        {"'/opt/my tools/pw' 'a b'", {"/opt/my tools/pw", "a b"}, ""},
        {"echo \"a \\\"b\\\" \\$HOME \\x\"", {"echo", "a \"b\" $HOME \\x"}, ""},
        {"echo a\\ b c''d \"\"", {"echo", "a b", "cd", ""}, ""},
        {"echo $HOME ~ *.txt", {"echo", "$HOME", "~", "*.txt"}, ""},
        {"echo '|' \"a;b\" \\&", {"echo", "|", "a;b", "&"}, ""},
        {"pass show x | head -1", {}, "without a shell"},
        {"gpg -d x > y", {}, "without a shell"},
        {"a `b`", {}, "without a shell"},
        {"echo 'open", {}, "' that is not closed"},
        {"echo \"open", {}, "\" that is not closed"},
        {"echo \\", {}, "ends with a backslash"},
        {"   ", {}, "empty"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        const Status split = SplitCommandWords(c.line, words);
        if (c.words.empty()) {
            EXPECT_FALSE(split.ok()) << c.line;
            EXPECT_TRUE(Has(split.Text(), c.says)) << c.line << ": " << split.Text();
        } else {
            EXPECT_TRUE(split.ok()) << c.line << ": " << split.Text();
            EXPECT_EQ(words, c.words) << c.line;
        }
    }
}

TEST(SecretCommand, GivesTheFirstLineOrSaysWhyNeverWhatWasPrinted)
{
    TempDir dir;
    auto script = [&dir](const std::string& name, const std::string& body) {
        const std::string path = dir.file(name);
        WriteFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0700);
        return ShellQuote(path);
    };
    const struct {
        std::string command;
        const char* secret;  // empty: fails
        const char* says;
    } cases[] = {
        {script("ok", "echo 'pa ss'; echo second"), "pa ss", ""},
        {script("crlf", "printf 'token\\r\\n'"), "token", ""},
        {script("args", "echo \"$1-$2\"") + " 'a b' '$HOME'", "a b-$HOME", ""},
        {script("stdin", "read x || echo none"), "none", ""},  // standard input is empty
        {script("fails", "echo leaked; exit 3"), "", "exit status 3"},
        {script("empty", "echo"), "", "printed no password on its first line"},
        {script("slow", "echo leaked; exec sleep 30"), "", "did not end within 1 seconds"},
        {script("child", "sleep 30 & echo leaked"), "", "did not end within 1 seconds"},  // its pipe stays open
        {script("much", "head -c 200000 /dev/zero | tr '\\0' x"), "", "printed more than 65536 bytes"},
        {script("killed", "echo leaked; kill -9 $$"), "", "ended by signal 9"},
        {ShellQuote(dir.file("missing")), "", "cannot start"},
    };
    for (const auto& c : cases) {
        std::string secret = "before";
        SecretCommandLimits limits;
        limits.timeoutSeconds = 1;
        const auto started = std::chrono::steady_clock::now();
        const Status ran = RunSecretCommand(c.command, "password", secret, limits);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.command;
        if (*c.secret) {
            EXPECT_TRUE(ran.ok()) << c.command << ": " << ran.Text();
            EXPECT_EQ(secret, c.secret) << c.command;
        } else {
            EXPECT_FALSE(ran.ok()) << c.command;
            EXPECT_TRUE(secret.empty()) << c.command;
            EXPECT_TRUE(Has(ran.Text(), c.says)) << c.command << ": " << ran.Text();
            EXPECT_FALSE(Has(ran.Text(), "leaked")) << c.command << ": " << ran.Text();
        }
    }
}

TEST(OAuthEndpoints, PresetsAndTheAccountsOwnKeys)
{
    const struct {
        const char* provider;
        const char* authorize;
        const char* token;
        const char* clientId;
        const char* says;  // empty: accepted
        const char* tokenUrl;
    } cases[] = {
        {"google", "", "", "id", "", "https://oauth2.googleapis.com/token"},
        {"microsoft", "", "", "id", "", "https://login.microsoftonline.com/common/oauth2/v2.0/token"},
        {"Google", "", "", "id", "", "https://oauth2.googleapis.com/token"},
        {"google", "", "https://example.org/t", "id", "", "https://example.org/t"},
        {"custom", "https://example.org/a", "https://example.org/t", "id", "", "https://example.org/t"},
        {"custom", "http://127.0.0.1:8080/a", "http://localhost/t", "id", "", "http://localhost/t"},
        {"", "https://example.org/a", "", "id", "needs OAuthAuthorizeUrl and OAuthTokenUrl", ""},
        {"custom", "https://example.org/a", "http://example.org/t", "id", "must be an https address", ""},
        {"custom", "https://example.org/a", "ftp://example.org/t", "id", "must be an https address", ""},
        {"custom", "https://example.org/a", "http://127.0.0.1.example.org/t", "id", "must be an https address", ""},
        {"google", "", "", "", "needs the client id", ""},
        {"yahoo", "", "", "id", "must be google, microsoft or custom", ""},
    };
    for (const auto& c : cases) {
        ImapAccount account;
        account.oauthProvider = c.provider;
        account.oauthAuthorizeUrl = c.authorize;
        account.oauthTokenUrl = c.token;
        account.oauthClientId = c.clientId;
        OAuthEndpoints endpoints;
        const Status known = OAuthEndpointsOf(account, endpoints);
        if (*c.says) {
            EXPECT_TRUE(Has(known.Text(), c.says)) << c.provider << " " << c.token << ": " << known.Text();
        } else {
            EXPECT_TRUE(known.ok()) << c.provider << " " << c.token << ": " << known.Text();
            EXPECT_EQ(endpoints.tokenUrl, c.tokenUrl);
            EXPECT_FALSE(endpoints.scope.empty() && std::string(c.provider) != "custom");
        }
    }
}

// The listener answers only the sign-in it waits for: another address, another state or a
// request that never ends is answered or dropped and the wait goes on.
TEST(LoopbackRedirect, TakesOnlyItsOwnAnswer)
{
    TempDir dir;
    LoopbackRedirect listener;
    ASSERT_TRUE(listener.status().ok()) << listener.status().Text();
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
    std::string code;
    Status waited;
    std::thread waiting([&] { waited = listener.WaitForCode("S1", 20, nullptr, code); });
    auto get = [&](const std::string& url) {
        return RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 15 " + ShellQuote(url), dir).out;
    };
    // A client that sends half a request and waits holds the listener ten seconds at most.
    RunCommand("(printf 'GET /?state=S1' ; sleep 1) | timeout 5 bash -c 'cat > /dev/tcp/127.0.0.1/" +
                   std::to_string(listener.port()) + "'",
               dir);
    EXPECT_EQ(get(base + "/favicon.ico"), "404");
    EXPECT_EQ(get(base + "/?code=wrong&state=S2"), "404");
    EXPECT_EQ(get(base + "/?state=S1"), "400");
    EXPECT_EQ(get(base + "/?code=c%2B1+2&state=S1"), "200");
    waiting.join();
    EXPECT_TRUE(waited.ok()) << waited.Text();
    EXPECT_EQ(code, "c+1 2");

    // The provider's refusal ends the wait, said; nothing at all ends it after its time.
    LoopbackRedirect refused;
    std::thread refusing([&] { waited = refused.WaitForCode("S", 20, nullptr, code); });
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(refused.port()) + "/?error=access_denied&state=S"), "200");
    refusing.join();
    EXPECT_TRUE(Has(waited.Text(), "the sign-in was refused: access_denied")) << waited.Text();
    LoopbackRedirect silent;
    EXPECT_TRUE(Has(silent.WaitForCode("S", 1, nullptr, code).Text(), "within 1 seconds"));
}

TEST(OAuthGrantFile, KeptForItsOwnerOnly)
{
    TempDir app;
    ImapAccount account;
    account.name = "Orders";
    const std::string path = OAuthGrantFile(app.path(), account);
    EXPECT_EQ(path, app.path() + "Mail/Orders.signin");
    ASSERT_TRUE(SaveGrantFile(path, {"refresh-1", "client-secret"}).ok());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    OAuthGrant grant;
    ASSERT_TRUE(LoadGrantFile(path, grant).ok());
    EXPECT_EQ(grant.refreshToken, "refresh-1");
    EXPECT_EQ(grant.clientSecret, "client-secret");
    ::chmod(path.c_str(), 0640);
    EXPECT_TRUE(Has(LoadGrantFile(path, grant).Text(), "only you can read"));
    ::chmod(path.c_str(), 0600);
    WriteFile(path, "{\"client_secret\":\"x\"}");
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(Has(LoadGrantFile(path, grant).Text(), "holds no sign-in"));
}

// Dovecot whose user logs in only with an access token the test provider gave and still takes.
class OAuthImapTest : public ::testing::Test {
protected:
    explicit OAuthImapTest(int lifetimeSeconds = 3600, std::string mechanisms = {}, bool rotating = false)
        : provider("kestrune-client", lifetimeSeconds, rotating), server(provider.Url("/introspect"), std::move(mechanisms))
    {
        account = server.Account();
        provider.SignInWith(account, "kestrune-client");
        WriteFile(app.file("kestrune.ini"), "[SingleParse]\r\nEndTag=\r\n");
        EXPECT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
        options.cacheFolder = app.path() + "Mail/test/INBOX";
        options.timeoutSeconds = 10;
        intake.settings.EndTag = "";
        intake.threads = 1;
    }

    test::CommandRun Cli(const std::string& arguments)
    {
        return RunCommand("KESTRUNE_HOME=" + ShellQuote(app.path()) + " timeout 60 " + ShellQuote(KESTRUNE_CLI) + " " +
                              arguments,
                          logs);
    }
    // kestrune-cli signin, its browser scripted: the address it prints is visited as a browser
    // would, following the provider back to the program's listener. It waits 30 seconds at most
    // (a slow machine's), or as long as wait says.
    test::CommandRun SignIn(const std::string& wait = "30")
    {
        const std::string out = logs.file("signin.out");
        // Emptied first: the address of an earlier sign-in must not be taken for this one's.
        return RunCommand("(: > " + ShellQuote(out) + "; KESTRUNE_HOME=" + ShellQuote(app.path()) + " " + ShellQuote(KESTRUNE_CLI) +
                              " signin --no-browser --wait " + wait + " test > " + ShellQuote(out) +
                              " & pid=$!; url=; for i in $(seq 300); do url=$(grep -m1 '^http' " + ShellQuote(out) +
                              ") && break; sleep 0.1; done; [ -n \"$url\" ] && curl -s -L --max-time 20 \"$url\"; "
                              "wait $pid; s=$?; cat " + ShellQuote(out) + "; exit $s)",
                          logs);
    }
    IntakeCounts Fetch(Status& status)
    {
        ExportTarget target(app.file("Export1.txt"));
        ExportSink sink(target, false);
        const AccountFetchResult result = FetchAccount(account, options, intake, &sink, {});
        status = result.fetch.status;
        return result.counts;
    }

    TempDir app, logs;
    OAuthProvider provider;
    ImapServer server;
    ImapAccount account;
    ImapFetchOptions options;
    IntakeOptions intake;
};

TEST_F(OAuthImapTest, SignInFetchRevokeAndAWrongClient)
{
    server.Deliver("base64.eml");
    const test::CommandRun signedIn = SignIn();
    ASSERT_EQ(signedIn.status, 0) << signedIn.out << signedIn.err;
    EXPECT_TRUE(Has(signedIn.out, "Kestrune is signed in")) << signedIn.out;  // the browser's page
    EXPECT_TRUE(Has(signedIn.out, "Signed in to test as kestrune.")) << signedIn.out;
    // No keyring here: the refresh token went to the owner-only file, said so, and not into the
    // configuration file.
    EXPECT_TRUE(Has(signedIn.err, "kept in " + app.path() + "Mail/test.signin, readable by you only"))
        << signedIn.err;
    OAuthGrant grant;
    ASSERT_TRUE(LoadGrantFile(app.path() + "Mail/test.signin", grant).ok());
    EXPECT_FALSE(Has(ReadFile(app.file("kestrune.ini")), grant.refreshToken));

    const test::CommandRun fetched = Cli("fetch --export Export1.txt test");
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_TRUE(Has(fetched.err, "1 fetched, 1 exported")) << fetched.err;
    EXPECT_TRUE(Has(server.Log(), "method=OAUTHBEARER"));

    provider.RevokeAll();
    server.Deliver("base64.eml");
    const test::CommandRun revoked = Cli("fetch --export Export1.txt test");
    EXPECT_EQ(revoked.status, 1);
    EXPECT_TRUE(Has(revoked.err, "sign in again with \"kestrune-cli signin test\"")) << revoked.err;
    EXPECT_FALSE(Has(revoked.err, grant.refreshToken));

    // Signed in again, the program's client id changed to one the provider does not know.
    ASSERT_EQ(SignIn().status, 0);
    account.oauthClientId = "someone-else";
    ASSERT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    const test::CommandRun wrongClient = Cli("fetch --export Export1.txt test");
    EXPECT_EQ(wrongClient.status, 1);
    EXPECT_TRUE(Has(wrongClient.err, "does not take this program's client id (OAuthClientId)")) << wrongClient.err;
    // A sign-in with it never comes back from the provider's page.
    const test::CommandRun neverBack = SignIn("2");
    EXPECT_EQ(neverBack.status, 1);
    EXPECT_TRUE(Has(neverBack.err, "no answer came from the browser within 2 seconds")) << neverBack.err;
}

TEST_F(OAuthImapTest, TokenCommandPrintsTheAccessToken)
{
    server.Deliver("base64.eml");
    const std::string script = app.file("token.sh");
    // A token the provider gave, printed the way a helper prints one.
    WriteFile(script, "#!/bin/sh\ncurl -s -d grant_type=refresh_token -d client_id=kestrune-client -d refresh_token=\"$1\" "
                      "'" + provider.Url("/token") + "' | python3 -c 'import json,sys; print(json.load(sys.stdin)[\"access_token\"])'\n");
    ::chmod(script.c_str(), 0700);
    ASSERT_EQ(SignIn().status, 0);
    OAuthGrant grant;
    ASSERT_TRUE(LoadGrantFile(app.path() + "Mail/test.signin", grant).ok());
    ::unlink((app.path() + "Mail/test.signin").c_str());  // the command alone logs in
    account.tokenCommand = ShellQuote(script) + " " + grant.refreshToken;
    ASSERT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    const test::CommandRun fetched = Cli("fetch --export Export1.txt test");
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_TRUE(Has(fetched.err, "1 fetched, 1 exported")) << fetched.err;

    account.tokenCommand = "false";
    ASSERT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    const test::CommandRun failed = Cli("fetch --export Export1.txt test");
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(Has(failed.err, "TokenCommand: false failed (exit status 1): no access token")) << failed.err;
}

// Access tokens that last four seconds: a watch's later fetch renews its token, and the server
// refuses one that has expired.
class ShortTokenTest : public OAuthImapTest {
protected:
    ShortTokenTest() : OAuthImapTest(4, "xoauth2") {}
};

TEST_F(ShortTokenTest, AnExpiredTokenIsRefreshedAndXoauth2LogsIn)
{
    ASSERT_EQ(SignIn().status, 0);
    OAuthGrant grant;
    ASSERT_TRUE(LoadGrantFile(app.path() + "Mail/test.signin", grant).ok());
    OAuthEndpoints endpoints;
    ASSERT_TRUE(OAuthEndpointsOf(account, endpoints).ok());
    auto session = std::make_shared<OAuthSession>(account, endpoints, grant);
    options.secret = [session](std::string& token) { return session->Token(token); };

    server.Deliver("base64.eml");
    Status status;
    EXPECT_EQ(Fetch(status).exported, 1u);
    EXPECT_TRUE(status.ok()) << status.Text();
    std::string first;
    ASSERT_TRUE(session->Token(first).ok());
    ::sleep(5);

    ImapFetchOptions stale = options;
    stale.secret = nullptr;
    stale.password = first;
    std::swap(options, stale);
    server.Deliver("base64.eml");
    Fetch(status);
    EXPECT_TRUE(Has(status.Text(), "refused the access token of kestrune")) << status.Text();
    std::swap(options, stale);
    EXPECT_EQ(Fetch(status).duplicates + Fetch(status).exported, 1u);
    EXPECT_TRUE(status.ok()) << status.Text();
    std::string second;
    ASSERT_TRUE(session->Token(second).ok());
    EXPECT_NE(first, second);
    EXPECT_TRUE(Has(server.Log(), "method=XOAUTH2"));
    EXPECT_FALSE(Has(server.Log(), "method=OAUTHBEARER"));
}

// A provider that replaces the refresh token at each refresh: the new one is kept where the
// sign-in was, so the next run's refresh still works.
class RotatingTokenTest : public OAuthImapTest {
protected:
    RotatingTokenTest() : OAuthImapTest(3600, {}, true) {}
};

TEST_F(RotatingTokenTest, TheReplacedRefreshTokenIsKept)
{
    ASSERT_EQ(SignIn().status, 0);
    const std::string file = app.path() + "Mail/test.signin";
    OAuthGrant first, second;
    ASSERT_TRUE(LoadGrantFile(file, first).ok());
    for (int run = 0; run < 2; ++run) {
        server.Deliver("base64.eml");
        const test::CommandRun fetched = Cli("fetch --export Export1.txt test");
        EXPECT_EQ(fetched.status, 0) << fetched.err;
    }
    ASSERT_TRUE(LoadGrantFile(file, second).ok());
    EXPECT_NE(first.refreshToken, second.refreshToken);
    EXPECT_TRUE(Has(provider.Log(), "\"status\": 200}]"));  // the last refresh, with the kept token, went well
}

// PasswordCommand on a server that takes passwords: the script's first line logs in.
TEST(PasswordCommandTest, TheScriptsFirstLineLogsIn)
{
    ImapServer server;
    TempDir app, logs;
    server.Deliver("base64.eml");
    const std::string script = app.file("password.sh");
    WriteFile(script, "#!/bin/sh\n[ \"$1\" = 'imap account' ] && echo secret && echo ignored\n");
    ::chmod(script.c_str(), 0700);
    ImapAccount account = server.Account();
    account.passwordCommand = ShellQuote(script) + " 'imap account'";
    WriteFile(app.file("kestrune.ini"), "[SingleParse]\r\nEndTag=\r\n");
    ASSERT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    auto cli = [&] {
        return RunCommand("KESTRUNE_HOME=" + ShellQuote(app.path()) + " " + ShellQuote(KESTRUNE_CLI) +
                              " fetch --export Export1.txt test",
                          logs);
    };
    const test::CommandRun fetched = cli();
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_TRUE(Has(fetched.err, "1 fetched, 1 exported")) << fetched.err;

    account.passwordCommand = ShellQuote(script) + " wrong";
    ASSERT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    const test::CommandRun failed = cli();
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(Has(failed.err, "PasswordCommand: " + script + " failed (exit status 1): no password")) << failed.err;
    EXPECT_FALSE(Has(ReadFile(app.file("kestrune.ini")), "secret"));
}

}  // namespace
}  // namespace kestrune
