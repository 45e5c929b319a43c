// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching from a real IMAP server: Dovecot, started for each test on 127.0.0.1 by
// tests/imap/dovecot_server.sh with a certificate made for the run, and stopped when the test ends.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/exportindex.h"
#include "imap/imapaccount.h"
#include "imap/imapfetch.h"
#include "imap/imapserver.h"
#include "imap/scriptedserver.h"
#include "imap/mailboxname.h"
#include "intake/accountfetch.h"
#include "intake/formsink.h"
#include "test_support.h"

namespace kestrune {
namespace {

using test::ImapServer;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

// A run of kestrune-cli fetch, watched from outside: whether it ended by itself within the time
// given, and the most memory it held at once.
struct MeasuredRun {
    bool ended = false;
    int status = -1;
    long peakMegabytes = 0;
    std::string err;
};

// kestrune-cli fetch started with the program folder home, its standard error into errPath.
pid_t StartFetch(const std::string& home, const std::vector<std::string>& arguments, const std::string& errPath)
{
    std::vector<std::string> env = {"KESTRUNE_HOME=" + home};
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("KESTRUNE_HOME=", 0) != 0)
            env.emplace_back(*e);
    }
    std::vector<std::string> args = {KESTRUNE_CLI, "fetch"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    for (std::string& e : env)
        envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

MeasuredRun MeasuredFetch(const std::string& home, const std::vector<std::string>& arguments, const TempDir& logs,
                          int seconds = 120)
{
    const std::string errPath = logs.file("measured.err");
    const pid_t pid = StartFetch(home, arguments, errPath);
    MeasuredRun run;
    rusage usage{};
    int raw = 0;
    for (int i = 0; i < seconds * 10 && !run.ended; ++i) {
        run.ended = ::wait4(pid, &raw, WNOHANG, &usage) == pid;
        if (!run.ended)
            ::usleep(100 * 1000);
    }
    if (!run.ended) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &raw, 0, &usage);
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.peakMegabytes = usage.ru_maxrss / 1024;
    run.err = ReadFile(errPath);
    return run;
}

// The names of the files in a folder.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ImapFetchTest : public ::testing::Test {
protected:
    ImapFetchTest()
    {
        intake.settings.EndTag = "";  // one pair per line
        intake.threads = 1;
        options.password = "secret";
        options.cacheFolder = app.path() + "Mail/test/INBOX";
        options.timeoutSeconds = 10;
    }

    // How a fetch went, and what became of its messages.
    struct Fetched {
        Status status;
        std::size_t fetched = 0;
        IntakeCounts counts;
        unsigned long long uidNext = 0;
        std::string serverKey;
        bool cancelled = false;
        std::size_t tooLarge = 0;
    };

    Fetched Fetch(const ImapAccount& account, const OutcomeHandler& onOutcome = {})
    {
        ExportTarget target(exportPath());
        ExportSink sink(target, false);
        const AccountFetchResult result = FetchAccount(account, options, intake, &sink, onOutcome);
        return {result.fetch.status,   result.fetch.fetched,   result.counts,          result.fetch.uidNext,
                result.fetch.serverKey, result.fetch.status.cancelled(), result.fetch.tooLarge};
    }
    std::string exportPath() const { return app.file("Export1.txt"); }
    std::vector<std::string> ExportLines() const
    {
        std::vector<std::string> lines;
        const std::string text = ReadFile(exportPath());
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "the export file ends in the middle of a line";
        return lines;
    }

    ImapServer server;
    TempDir app;
    ImapFetchOptions options;
    IntakeOptions intake;
};

// Folder names go to the server in modified UTF-7 and come back from it as UTF-8.
TEST(ImapMailboxName, ModifiedUtf7BothWays)
{
    const struct {
        const char* utf8;
        const char* mutf7;
    } cases[] = {
        {"INBOX", "INBOX"},
        {"Formulaires re\xC3\xA7us", "Formulaires re&AOc-us"},
        {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"\xF0\x9F\x93\xA8 Forms", "&2D3c6A- Forms"},  // beyond the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeMailboxName(c.utf8), c.mutf7) << c.utf8;
        EXPECT_EQ(DecodeMailboxName(c.mutf7), c.utf8) << c.mutf7;
    }
    EXPECT_EQ(DecodeMailboxName("bad &*-- and &"), "bad &*-- and &");  // not base64: kept as it is
}

TEST_F(ImapFetchTest, OnlyNewMessagesAreFetchedAndEachResponseIsExportedOnce)
{
    for (const char* fixture : {"base64.eml", "latin1.eml", "flowed.eml"})
        server.Deliver(fixture);
    Fetched first = Fetch(server.Account());
    ASSERT_TRUE(first.status.ok()) << first.status.Text();
    EXPECT_EQ(first.fetched, 3u);
    EXPECT_EQ(first.counts.exported, 3u);
    EXPECT_EQ(ExportLines().size(), 3u);

    Fetched second = Fetch(server.Account());
    ASSERT_TRUE(second.status.ok()) << second.status.Text();
    EXPECT_EQ(second.fetched, 0u);  // "n:*" still names the last message; it is not taken again
    EXPECT_EQ(second.counts.exported, 0u);

    server.Deliver("cp1252.eml");
    Fetched third = Fetch(server.Account());
    ASSERT_TRUE(third.status.ok()) << third.status.Text();
    EXPECT_EQ(third.fetched, 1u);
    EXPECT_EQ(third.counts.exported, 1u);
    const std::vector<std::string> lines = ExportLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "\"\xE2\x80\x9CGreat service\xE2\x80\x9D \xE2\x80\x93 it\xE2\x80\x99s fast\",\"5\"");
}

// The table of inputs every path takes, fetched: each message's outcome in the words of
// kestrune-cli parse, watch, Parse All and the window's watch, and the same record exported.
TEST_F(ImapFetchTest, TheTableOfInputsSaysWhatEveryPathSays)
{
    intake.settings.StartField = "item";
    intake.settings.EndTag = "&";
    IntakeCounts counts;
    for (const test::IntakeCase& c : test::IntakeCases()) {
        // One at a time, so that the duplicate comes after its first.
        server.DeliverText(c.file, c.message);
        std::vector<std::string> said;
        const Fetched fetched = Fetch(server.Account(), [&](const IntakeOutcome& outcome) {
            said.push_back(outcome.outcome == Outcome::Exported    ? "exported"
                           : outcome.outcome == Outcome::Duplicate ? "duplicate"
                                                                   : OutcomeText(outcome));
        });
        ASSERT_TRUE(fetched.status.ok()) << fetched.status.Text();
        EXPECT_EQ(said, std::vector<std::string>{c.said}) << c.file;
        counts += fetched.counts;
    }
    EXPECT_EQ(counts.Summary(), "1 exported, 1 skipped as duplicates, 2 failed");
    EXPECT_EQ(ReadFile(exportPath()), "\"Chair\",\"1\"\r\n");
}

// A message whose export failed (a full disk, a folder in the export file's place) is fetched
// again next time, and the account does not move past it; those after it are not exported twice.
TEST_F(ImapFetchTest, AFailedExportIsFetchedAgainNextTime)
{
    for (const char* fixture : {"base64.eml", "latin1.eml"})
        server.Deliver(fixture);
    ::mkdir(exportPath().c_str(), 0755);  // the export file cannot be written
    const Fetched failed = Fetch(server.Account());
    EXPECT_EQ(failed.fetched, 2u);
    EXPECT_EQ(failed.counts.failed, 2u);
    ::rmdir(exportPath().c_str());

    const Fetched again = Fetch(server.Account());
    ASSERT_TRUE(again.status.ok()) << again.status.Text();
    EXPECT_EQ(again.fetched, 2u);
    EXPECT_EQ(again.counts.exported, 2u);
    EXPECT_EQ(ExportLines().size(), 2u);
    EXPECT_EQ(Fetch(server.Account()).fetched, 0u);
}

// Stopped before the server answers: a cancel, not a failure, and nothing taken.
TEST_F(ImapFetchTest, ACancelIsNoFailure)
{
    server.Deliver("base64.eml");
    const std::atomic<bool> stop{true};
    options.cancel = &stop;
    const Fetched fetched = Fetch(server.Account());
    EXPECT_FALSE(fetched.status.failed()) << fetched.status.Text();
    EXPECT_TRUE(fetched.cancelled);
    EXPECT_TRUE(fetched.counts.cancelled);
    EXPECT_EQ(fetched.fetched, 0u);
    const ImapWaitResult waited = WaitForNewMessages(server.Account(), "secret", 60, &stop, 0);
    EXPECT_TRUE(waited.status.cancelled()) << waited.status.Text();
    options.cancel = nullptr;
    EXPECT_EQ(Fetch(server.Account()).fetched, 1u);
}

// A message that arrives after a fetch looked and before the wait begins must not sit there until
// the next timed round: the wait sees the folder's next UID has moved on and returns at once.
TEST_F(ImapFetchTest, AMessageArrivingBetweenFetchAndWaitEndsTheWaitAtOnce)
{
    server.Deliver("base64.eml");
    const Fetched fetched = Fetch(server.Account());
    ASSERT_TRUE(fetched.status.ok()) << fetched.status.Text();
    EXPECT_GT(fetched.uidNext, 0u);
    server.Deliver("latin1.eml");
    const ImapWaitResult waited = WaitForNewMessages(server.Account(), "secret", 60, nullptr, fetched.uidNext);
    ASSERT_TRUE(waited.status.ok()) << waited.status.Text();
    EXPECT_TRUE(waited.idle);
    EXPECT_TRUE(waited.newMail);
}

TEST_F(ImapFetchTest, AChangedUidValidityFetchesAgainButExportsNothingTwice)
{
    for (const char* fixture : {"base64.eml", "latin1.eml"})
        server.Deliver(fixture);
    ASSERT_EQ(Fetch(server.Account()).counts.exported, 2u);

    ASSERT_TRUE(server.SetUidValidity(4242));
    server.Deliver("flowed.eml");
    Fetched again = Fetch(server.Account());
    ASSERT_TRUE(again.status.ok()) << again.status.Text();
    EXPECT_EQ(again.fetched, 3u);
    EXPECT_EQ(again.counts.exported, 1u);
    EXPECT_EQ(again.counts.duplicates, 2u);
    EXPECT_EQ(ExportLines().size(), 3u);
}

TEST_F(ImapFetchTest, NothingOnTheServerChangesUnlessExportedMessagesAreToBeMarkedRead)
{
    for (const char* fixture : {"base64.eml", "latin1.eml"})
        server.Deliver(fixture);
    ASSERT_TRUE(Fetch(server.Account()).status.ok());
    EXPECT_EQ(server.SeenAndAll(), std::make_pair(0, 2));

    // One more message, of which the response cannot be found: it is not marked.
    server.Deliver("flowed.eml");
    server.Deliver("newsletter.eml");
    ImapAccount marking = server.Account();
    marking.markSeen = true;
    intake.settings.StartField = "Comment=";
    Fetched result = Fetch(marking);
    ASSERT_TRUE(result.status.ok()) << result.status.Text();
    EXPECT_EQ(result.counts.exported, 1u);
    EXPECT_EQ(result.counts.failed, 1u);
    EXPECT_EQ(server.SeenAndAll(), std::make_pair(1, 4));
}

TEST_F(ImapFetchTest, ExportedMessagesAreMovedWhenAsked)
{
    server.MakeFolder("Done");
    for (const char* fixture : {"base64.eml", "newsletter.eml"})
        server.Deliver(fixture);
    ImapAccount moving = server.Account();
    moving.moveTo = "Done";
    Fetched result = Fetch(moving);
    ASSERT_TRUE(result.status.ok()) << result.status.Text();
    EXPECT_EQ(result.counts.exported, 1u);
    EXPECT_EQ(result.counts.failed, 1u);  // no form response in it: it stays where it was
    EXPECT_EQ(server.SeenAndAll("Done"), std::make_pair(0, 1));
    EXPECT_EQ(server.SeenAndAll().second, 1);
}

// A message over the size limit is said, with its subject and size, and left on the server; the
// messages around it are fetched and exported, and the next fetch goes on after it.
TEST_F(ImapFetchTest, AMessageOverTheSizeLimitIsLeftAloneAndTheRestFetched)
{
    server.Deliver("base64.eml");
    server.DeliverText("big.eml", "Subject: Scanned forms\nMessage-ID: <big@example.org>\n\n" +
                                      std::string(300 * 1024, 'x') + "\n");
    server.Deliver("latin1.eml");
    options.maxMessageBytes = 200 * 1024;
    const Fetched first = Fetch(server.Account());
    EXPECT_FALSE(first.status.ok());
    EXPECT_NE(first.status.Text().find("message UID 2 (\"Scanned forms\", 0.3 MB) is larger than the 0.2 MB limit"),
              std::string::npos)
        << first.status.Text();
    EXPECT_EQ(first.tooLarge, 1u);
    EXPECT_EQ(first.fetched, 2u);
    EXPECT_EQ(first.counts.exported, 2u);
    EXPECT_EQ(ExportLines().size(), 2u);

    server.Deliver("flowed.eml");
    const Fetched next = Fetch(server.Account());
    ASSERT_TRUE(next.status.ok()) << next.status.Text();
    EXPECT_EQ(next.fetched, 1u);
    EXPECT_EQ(next.tooLarge, 0u);
    EXPECT_EQ(ExportLines().size(), 3u);
}

// Each refused connection says why and leaves the export file as it was.
struct RefusalCase {
    const char* name;
    const char* password;
    enum { Trusted, NotTrusted, OtherKey } trust;
    const char* message;
    bool saysServerKey;
    StatusKind kind;  // what a caller branches on, never the message
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImapRefusalTest : public ImapFetchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ImapRefusalTest, SaysWhyAndLeavesTheExportFileAlone)
{
    const RefusalCase& c = GetParam();
    server.Deliver("base64.eml");
    WriteFile(exportPath(), "\"earlier\"\r\n");
    ImapAccount account = server.Account();
    if (c.trust == RefusalCase::NotTrusted)
        account.trustedKey.clear();
    else if (c.trust == RefusalCase::OtherKey)
        account.trustedKey = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    options.password = c.password;
    const Fetched result = Fetch(account);
    EXPECT_FALSE(result.status.ok());
    EXPECT_NE(result.status.Text().find(c.message), std::string::npos) << result.status.Text();
    EXPECT_EQ(result.status.kind(), c.kind);
    EXPECT_EQ(result.serverKey, c.saysServerKey ? server.keyPin() : std::string());
    EXPECT_EQ(result.fetched, 0u);
    EXPECT_EQ(ReadFile(exportPath()), "\"earlier\"\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Imap, ImapRefusalTest,
    ::testing::Values(
        RefusalCase{"WrongPassword", "wrong", RefusalCase::Trusted, "refused the user name or password", false,
                    StatusKind::LoginRefused},
        RefusalCase{"SelfSignedNotTrusted", "secret", RefusalCase::NotTrusted, "self-signed certificate", true, StatusKind::Invalid},
        RefusalCase{"AnotherKeyTrusted", "secret", RefusalCase::OtherKey, "not the one trusted", true, StatusKind::Invalid}),
    [](const ::testing::TestParamInfo<RefusalCase>& test) { return std::string(test.param.name); });

TEST_F(ImapFetchTest, AServerStoppedMidFetchLosesNothingAlreadyExported)
{
    for (const char* fixture : {"base64.eml", "latin1.eml", "flowed.eml"})
        server.Deliver(fixture);
    options.messagesPerFetch = 1;
    const Fetched stopped = Fetch(server.Account(), [&](const IntakeOutcome& outcome) {
        if (outcome.outcome == Outcome::Exported)
            server.Stop();
    });
    EXPECT_FALSE(stopped.status.ok());
    EXPECT_NE(stopped.status.Text().find("was lost"), std::string::npos) << stopped.status.Text();
    EXPECT_EQ(stopped.counts.exported, 1u);
    EXPECT_EQ(ExportLines().size(), 1u);

    // Back again (on another port), the server gives the rest.
    server.Start();
    const Fetched rest = Fetch(server.Account());
    ASSERT_TRUE(rest.status.ok()) << rest.status.Text();
    EXPECT_EQ(rest.fetched, 2u);
    EXPECT_EQ(rest.counts.exported, 2u);
    EXPECT_EQ(ExportLines().size(), 3u);
}

// kestrune-cli fetch: the password file, the certificate's key said and trusted.
class CliFetchTest : public ImapFetchTest {
protected:
    test::CommandRun Cli(const std::string& arguments)
    {
        return RunCommand("KESTRUNE_HOME=" + ShellQuote(app.path()) + " " + ShellQuote(KESTRUNE_CLI) + " fetch " +
                              arguments,
                          logs);
    }
    void WriteAccount(const ImapAccount& account)
    {
        WriteFile(app.file("kestrune.ini"), "[SingleParse]\r\nEndTag=\r\n");
        ASSERT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    }
    std::string PasswordFile(mode_t mode)
    {
        const std::string path = app.file("password");
        WriteFile(path, "secret\n");
        ::chmod(path.c_str(), mode);
        return path;
    }
    TempDir logs;
};

TEST_F(CliFetchTest, APasswordFileOthersCanReadIsRefused)
{
    WriteAccount(server.Account());
    for (mode_t mode : {0644, 0640, 0604, 0620}) {
        const test::CommandRun run = Cli("--export Export1.txt --password-file " + PasswordFile(mode) + " test");
        EXPECT_EQ(run.status, 1) << std::oct << mode;
        EXPECT_NE(run.err.find("the password file is refused"), std::string::npos) << run.err;
    }
    // Without a password file the keyring is asked; here no keyring answers.
    const test::CommandRun noFile = Cli("--export Export1.txt test");
    EXPECT_EQ(noFile.status, 1);
    EXPECT_NE(noFile.err.find("the keyring holds none for this account"), std::string::npos) << noFile.err;
    EXPECT_NE(noFile.err.find("--password-file"), std::string::npos) << noFile.err;
}

TEST_F(CliFetchTest, ARefusedCertificateIsTrustedByTheKeySaidAndKept)
{
    server.Deliver("base64.eml");
    ImapAccount account = server.Account();
    account.trustedKey.clear();
    WriteAccount(account);
    const std::string password = PasswordFile(0600);

    const test::CommandRun refused = Cli("--export Export1.txt --password-file " + password + " test");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--trust-key " + server.keyPin()), std::string::npos) << refused.err;
    EXPECT_FALSE(test::FileExists(exportPath()));

    const test::CommandRun trusted =
        Cli("--export Export1.txt --password-file " + password + " --trust-key " + server.keyPin() + " test");
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(ExportLines().size(), 1u);
    EXPECT_EQ(LoadImapAccount(app.file("kestrune.ini"), "test")->trustedKey, server.keyPin());
    // The password is in no file the program wrote.
    EXPECT_EQ(ReadFile(app.file("kestrune.ini")).find("secret"), std::string::npos);
}

// Only the password file's first line is read, however large the file; a first line too long
// to be a password is refused.
TEST_F(CliFetchTest, OnlyThePasswordFilesFirstLineIsRead)
{
    server.Deliver("base64.eml");
    WriteAccount(server.Account());
    const struct {
        const char* name;
        std::string text;
        long long size;  // the file made this large with a hole after the text
        int status;
        const char* says;
    } cases[] = {
        {"a line and 2 GB", "secret\n", 2LL << 30, 0, "1 fetched, 1 exported"},
        {"a line without its end", "secret", 0, 0, "0 fetched"},
        {"a first line over 4 KB", std::string(5000, 's') + "\nsecret\n", 0, 1,
         "its first line is longer than 4096 bytes"},
        {"4 KB with no line end", std::string(4097, 's'), 0, 1, "its first line is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        const std::string path = app.file("password");
        WriteFile(path, c.text);
        ::chmod(path.c_str(), 0600);
        if (c.size > 0) {
            ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        }
        const MeasuredRun run = MeasuredFetch(app.path(), {"--export", "Export1.txt", "--password-file", path, "test"}, logs);
        EXPECT_TRUE(run.ended) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_LT(run.peakMegabytes, 200) << c.name;
    }
}

// Dovecot offers IDLE: the watch is told of the new message long before its next fetch is due.
TEST_F(CliFetchTest, WatchExportsEachMessageAsItArrives)
{
    server.Deliver("base64.eml");
    WriteAccount(server.Account());
    const std::string password = PasswordFile(0600);
    // In the background, due to fetch every 10 minutes, until SIGTERM.
    const std::string pidFile = logs.file("watch.pid");
    ASSERT_EQ(std::system(("KESTRUNE_HOME=" + ShellQuote(app.path()) + " " + ShellQuote(KESTRUNE_CLI) +
                           " fetch --export Export1.txt --watch --every 10 --password-file " + password +
                           " test 2>" + ShellQuote(logs.file("watch.err")) + " & echo $! >" + ShellQuote(pidFile))
                              .c_str()),
              0);
    const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
    // Running: neither gone nor a zombie waiting to be reaped by whoever adopted it.
    auto running = [pid] {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    struct StopAtEnd {
        pid_t pid;
        ~StopAtEnd() { ::kill(pid, SIGKILL); }
    } stopAtEnd{pid};
    auto waitForLines = [&](std::size_t lines) {
        for (int i = 0; i < 200 && ExportLines().size() < lines; ++i)
            ::usleep(100 * 1000);
        return ExportLines().size();
    };
    EXPECT_EQ(waitForLines(1), 1u);
    server.Deliver("latin1.eml");
    EXPECT_EQ(waitForLines(2), 2u);

    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && running(); ++i)
        ::usleep(100 * 1000);
    EXPECT_FALSE(running()) << "the watch did not end on SIGTERM";
    const std::string err = ReadFile(logs.file("watch.err"));
    // Only the counts of each round, none with a failure.
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = err.substr(start, end - start);
        EXPECT_EQ(line.compare(0, 18, "kestrune-cli: test"), 0) << line;
        EXPECT_EQ(line.size() >= 9 ? line.substr(line.size() - 9) : line, " 0 failed") << line;
    }
    EXPECT_EQ(ExportLines().size(), 2u);
}

// A server that misbehaves, on purpose, never costs more memory than the largest message allowed
// and a little, nor holds a fetch for ever, and every message it sends properly is fetched.
struct HostileCase {
    const char* name;
    const char* scenario;
    const char* deadline;  // seconds
    std::vector<std::string> says;
    std::vector<std::string> uids;  // the messages fetched, as their file names hold them
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

// A program folder whose configuration holds the account, and its owner-only password file.
std::string SetUpAccount(const TempDir& app, const ImapAccount& account)
{
    WriteFile(app.file("kestrune.ini"), "[SingleParse]\r\nEndTag=\r\n");
    EXPECT_TRUE(SaveImapAccount(app.file("kestrune.ini"), account).ok());
    const std::string password = app.file("password");
    WriteFile(password, "secret\n");
    ::chmod(password.c_str(), 0600);
    return password;
}

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServerTest, CostsBoundedMemoryAndTimeAndFetchesEveryProperMessage)
{
    const HostileCase& c = GetParam();
    test::ScriptedImapServer server(c.scenario);
    TempDir app, logs;
    const std::string password = SetUpAccount(app, server.Account());
    const std::vector<std::string> arguments = {"--password-file", password, "--deadline", c.deadline,
                                                "--max-message", "50", "test"};

    const MeasuredRun run = MeasuredFetch(app.path(), arguments, logs);
    ASSERT_TRUE(run.ended) << "the fetch did not end";
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& said : c.says)
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    // The largest message allowed is 50 MB, and none is held in memory whole.
    EXPECT_LT(run.peakMegabytes, 100 + 50);

    const std::string cache = app.path() + "Mail/test/INBOX";
    std::vector<std::string> uids;
    for (const std::string& name : FilesIn(cache + "/new")) {
        const std::size_t u = name.find(".U");
        uids.push_back(name.substr(u + 2, name.find('V', u) - u - 2));
        EXPECT_EQ(std::filesystem::file_size(cache + "/new/" + name), std::uintmax_t(40) << 20) << name;
    }
    EXPECT_EQ(uids, c.uids);
    EXPECT_EQ(FilesIn(cache + "/tmp"), std::vector<std::string>{}) << "a partial message was left behind";

    if (!c.uids.empty()) {
        // The account has moved on past the messages too large: nothing is fetched or said again.
        const MeasuredRun again = MeasuredFetch(app.path(), arguments, logs);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.err.find("test: 0 fetched"), std::string::npos) << again.err;
    }
}

// A watch whose server, idling, sends a byte now and then but never a whole line still fetches
// again once the wait is over, and again after that.
TEST(HostileWatchTest, AnIdleKeptBusyEndsWhenTheWaitIsOver)
{
    test::ScriptedImapServer server("idledrip");
    TempDir app, logs;
    const std::string password = SetUpAccount(app, server.Account());
    const std::string errPath = logs.file("watch.err");
    // Waits of three seconds.
    const pid_t pid =
        StartFetch(app.path(), {"--watch", "--every", "0.05", "--password-file", password, "test"}, errPath);
    auto rounds = [&] {
        const std::string err = ReadFile(errPath);
        std::size_t n = 0;
        for (std::size_t at = err.find("test: 0 fetched"); at != std::string::npos; at = err.find("test: 0 fetched", at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 600 && rounds() < 3; ++i)
        ::usleep(100 * 1000);
    EXPECT_GE(rounds(), 3u) << ReadFile(errPath);
    ::kill(pid, SIGTERM);
    int raw = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &raw, WNOHANG) == 0; ++i)
        ::usleep(100 * 1000);
    if (::waitpid(pid, &raw, WNOHANG) == 0) {
        ADD_FAILURE() << "the watch did not end on SIGTERM";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Imap, HostileServerTest,
    ::testing::Values(
        HostileCase{"DripsAByteASecond", "drip", "3", {"did not complete a command within 3 seconds"}, {}},
        HostileCase{"SendsA100MegabyteLine", "longline", "900", {"sent a reply line longer than 64 KB"}, {}},
        HostileCase{"ClosesInTheMiddleOfAMessage", "truncated", "900", {"was lost"}, {}},
        // UID 3 is said to be 60 MB, UID 5 said to be 1 KB and sent as 60 MB, UID 1 sent three times.
        HostileCase{"SendsLargeMessagesRepeatsOneAndLiesAboutAnother",
                    "messages",
                    "900",
                    {"message UID 3 (\"Big attachment\", 60.0 MB) is larger than the 50.0 MB limit",
                     "message UID 5 (60.0 MB) is larger", "test: 4 fetched"},
                    {"0000000001", "0000000002", "0000000004", "0000000006"}}),
    [](const ::testing::TestParamInfo<HostileCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kestrune
