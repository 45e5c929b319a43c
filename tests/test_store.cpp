// SPDX-License-Identifier: GPL-3.0-or-later
// Responses into real databases: an SQLite file in a temporary program folder, and a PostgreSQL
// server started by the test itself (tests/store/postgres_server.sh), written by kestrune-cli
// parse --route as a user runs it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "core/databaseuri.h"
#include "core/forms.h"
#include "store/databases.h"
#include "store/formtable.h"
#include "test_support.h"

namespace {

using kestrune::test::ReadFile;
using kestrune::test::ShellQuote;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;
using CliRun = kestrune::test::CommandRun;

enum class Engine { SQLite, PostgreSQL };

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// An order as a form script mails it, number n.
std::string Order(std::size_t n, const std::string& body)
{
    return "From: shop" + std::to_string(n) + "@example.com\nTo: orders@example.com\nSubject: New order\n"
           "Date: Thu, 17 Dec 2026 10:00:00 +0000\nMessage-ID: <order" + std::to_string(n) +
           "@example.com>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=\"utf-8\"\n"
           "Content-Transfer-Encoding: 8bit\n\n" + body + "\n";
}

// A mailbox of count orders, as a mail program keeps it.
std::string Mailbox(std::size_t count)
{
    std::string box;
    box.reserve(count * 300);
    for (std::size_t i = 0; i < count; ++i)
        box += "From shop@example.com Thu Dec 17 10:00:00 2026\n" +
               Order(i, "name=Customer " + std::to_string(i) + "&item=Chair&size=L") + "\n";
    return box;
}

class Store : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // As root the server runs as postgres, which must reach its folder inside this one.
        if (::geteuid() == 0)
            ::chmod(dir.path().c_str(), 0755);
        ::mkdir(home.c_str(), 0755);
        WriteFile(pgpass, "");
        if (GetParam() == Engine::PostgreSQL)
            StartServer();
    }

    void TearDown() override
    {
        if (GetParam() == Engine::PostgreSQL) {
            [[maybe_unused]] const int stopped = std::system(("bash " + ShellQuote(KESTRUNE_POSTGRES_SCRIPT) + " stop " + ShellQuote(server) + " >/dev/null 2>&1").c_str());
        }
    }

    void StartServer()
    {
        const std::string said = Capture("bash " + ShellQuote(KESTRUNE_POSTGRES_SCRIPT) + " start " + ShellQuote(server) + " 2>&1");
        port = said.substr(said.find_last_of('\n') + 1);
        ASSERT_FALSE(port.empty()) << said;
        ASSERT_TRUE(port.find_first_not_of("0123456789") == std::string::npos) << said;
        WriteFile(pgpass, "127.0.0.1:" + port + ":kestrune:kestrune:secret\nlocalhost:" + port + ":kestrune:kestrune:secret\n");
        ::chmod(pgpass.c_str(), 0600);
    }

    std::string Uri(const std::string& query = "sslmode=require") const
    {
        return "postgresql://kestrune@127.0.0.1:" + port + "/kestrune?" + query;
    }

    std::string DatabaseValue() const { return GetParam() == Engine::SQLite ? "responses.db" : Uri(); }

    // The configuration: one form Orders into the database, with extra keys.
    void Configure(const std::string& extra = "", const std::string& database = "")
    {
        WriteFile(home + "/kestrune.ini", "[SingleParse]\nEndTag=&\nLabelEnd==\n\n[Form Orders]\nSubject=order\nDatabase=" +
                                              (database.empty() ? DatabaseValue() : database) +
                                              "\nField1=name\nField2=item\nHeading1=Customer\n" + extra);
    }

    std::string Env() const
    {
        return "KESTRUNE_HOME=" + ShellQuote(home) + " PGPASSFILE=" + ShellQuote(pgpass) + " PGCONNECT_TIMEOUT=10 ";
    }

    CliRun Cli(const std::string& args, const std::string& env = "")
    {
        return kestrune::test::RunCommand("cd " + ShellQuote(dir.path()) + " && " + Env() + env + " timeout 300 " +
                                              ShellQuote(KESTRUNE_CLI) + " " + args,
                                          dir);
    }

    // SQL through the engine's own client, its output unaligned.
    std::string Sql(const std::string& sql)
    {
        if (GetParam() == Engine::SQLite)
            return Capture("sqlite3 " + ShellQuote(home + "/responses.db") + " " + ShellQuote(sql) + " 2>&1");
        return Capture("PGPASSFILE=" + ShellQuote(pgpass) + " psql -X -q -A -t " + ShellQuote(Uri()) + " -c " +
                       ShellQuote(sql) + " 2>&1");
    }

    std::size_t Count(const std::string& table = "orders")
    {
        const std::string n = Sql("SELECT count(*) FROM \"" + table + "\"");
        return n.empty() || n.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stoul(n);
    }

    // Starts kestrune-cli parse --route over path in the background.
    pid_t Start(const std::string& path, const std::string& err)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string cmd = "cd " + ShellQuote(dir.path()) + " && " + Env() + " exec " + ShellQuote(KESTRUNE_CLI) +
                                    " parse --route --summary " + ShellQuote(path) + " 2>" + ShellQuote(err);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    int Wait(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The count of "N exported" in a run's summary.
    static std::size_t Exported(const std::string& err)
    {
        const std::size_t at = err.rfind(" exported, ");
        std::size_t begin = err.rfind(' ', at - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        return std::stoul(err.substr(begin, at - begin));
    }

    TempDir dir;
    std::string home = dir.file("home");
    std::string server = dir.file("pg");
    std::string pgpass = dir.file("pgpass");
    std::string port;
};

TEST_P(Store, MakesTheTableAddsAColumnForANewFieldAndTakesEachResponseOnce)
{
    // Headings and values beyond ASCII, and a heading that is no identifier.
    Configure("Heading2=Artikel \"Größe\"; --\n");
    WriteFile(dir.file("1.eml"), Order(1, "name=Zoë Ångström&item=Stuhl 😀"));
    WriteFile(dir.file("2.eml"), Order(2, "name=Bob&item=Table"));
    CliRun r = Cli("parse --route --summary 1.eml 2.eml");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 exported, 0 skipped as duplicates, 0 failed (Orders: 2)"), std::string::npos) << r.err;
    EXPECT_FALSE(kestrune::test::FileExists(home + "/Orders.txt"));  // the database instead of an export file

    // A field new to the form: a column of its own at the end; the rows before have it empty.
    WriteFile(dir.file("3.eml"), Order(3, "name=Cy&item=Lamp&colour=grün"));
    r = Cli("parse --route --summary 3.eml 1.eml");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 exported, 1 skipped as duplicates, 0 failed"), std::string::npos) << r.err;

    const CliRun shown = Cli("table --form Orders --json");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const std::string head = "[\"Customer\",\"Artikel \\\"Größe\\\"; --\",\"Colour\",\"received\",\"sender\",\"subject\","
                             "\"message_id\",\"exported_at\",\"response_id\"]\n";
    ASSERT_EQ(shown.out.substr(0, head.size()), head) << shown.out;
    EXPECT_NE(shown.out.find("[\"Zoë Ångström\",\"Stuhl 😀\",\"\",\"Thu, 17 Dec 2026 10:00:00 +0000\","
                             "\"shop1@example.com\",\"New order\",\"<order1@example.com>\","),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("\"id:order1@example.com\"]\n"), std::string::npos);
    EXPECT_NE(shown.out.find("[\"Cy\",\"Lamp\",\"grün\","), std::string::npos) << shown.out;
    EXPECT_EQ(Count(), 3u);

    // The text view shows the same rows.
    const CliRun text = Cli("table --form Orders");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Zoë Ångström"), std::string::npos) << text.out;
}

TEST_P(Store, WritesTheExportFileTooWhenTheFormNamesOne)
{
    Configure("Export=Orders.txt\n");
    WriteFile(dir.file("1.eml"), Order(1, "name=Ann&item=Chair"));
    CliRun r = Cli("parse --route --summary 1.eml 1.eml");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 exported, 1 skipped as duplicates"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(home + "/Orders.txt"), "\"Ann\",\"Chair\"\r\n");
    EXPECT_EQ(Count(), 1u);
}

TEST_P(Store, RefusesATableThatDoesNotFitAndChangesNothing)
{
    Sql("CREATE TABLE orders (customer TEXT, note TEXT)");
    Sql("INSERT INTO orders VALUES ('kept', 'as it was')");
    Configure();
    WriteFile(dir.file("1.eml"), Order(1, "name=Ann&item=Chair"));
    const CliRun r = Cli("parse --route 1.eml");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("table \"orders\" in"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it has no column received, sender, subject, message_id, exported_at, response_id (its "
                         "columns: customer, note); nothing was changed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Sql("SELECT customer, note FROM orders"), "kept|as it was");
    EXPECT_EQ(Count(), 1u);
}

TEST_P(Store, ExactlyOnceAcrossAKillMidBatch)
{
    Configure();
    constexpr std::size_t kOrders = 60000;
    WriteFile(dir.file("orders.mbox"), Mailbox(kOrders));
    const pid_t pid = Start(dir.file("orders.mbox"), dir.file("killed.err"));
    // Killed as soon as the first group is committed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::size_t seen = 0;
    while ((seen = Count()) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGKILL);
    Wait(pid);
    const std::size_t afterKill = Count();
    ASSERT_GT(afterKill, 0u);
    ASSERT_LT(afterKill, kOrders) << "the run ended before it could be killed";

    const CliRun again = Cli("parse --route --summary orders.mbox");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Exported(again.err), kOrders - afterKill) << again.err;
    EXPECT_EQ(Count(), kOrders);
    EXPECT_EQ(Sql("SELECT count(DISTINCT response_id) FROM orders"), std::to_string(kOrders));

    // Read back row by row, in batches: every row, in the order they went in.
    const CliRun shown = Cli("table --form Orders --json");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), std::ptrdiff_t(kOrders + 1));
    const CliRun summary = Cli("table --form Orders --summary");
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out.rfind("{\"responses\": " + std::to_string(kOrders) + ",", 0), 0u) << summary.out.substr(0, 200);
}

TEST_P(Store, TwoProgramsWritingOneTableLoseAndDoubleNothing)
{
    Configure();
    constexpr std::size_t kOrders = 20000;
    WriteFile(dir.file("orders.mbox"), Mailbox(kOrders));
    const pid_t a = Start(dir.file("orders.mbox"), dir.file("a.err"));
    const pid_t b = Start(dir.file("orders.mbox"), dir.file("b.err"));
    EXPECT_EQ(Wait(a), 0) << ReadFile(dir.file("a.err"));
    EXPECT_EQ(Wait(b), 0) << ReadFile(dir.file("b.err"));
    // Each response went in once, by one of the two; the other counted it a duplicate.
    EXPECT_EQ(Exported(ReadFile(dir.file("a.err"))) + Exported(ReadFile(dir.file("b.err"))), kOrders);
    EXPECT_EQ(Count(), kOrders);
    EXPECT_EQ(Sql("SELECT count(DISTINCT response_id) FROM orders"), std::to_string(kOrders));
}

INSTANTIATE_TEST_SUITE_P(Engines, Store, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& test) {
                             return test.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

class Postgres : public Store {};

TEST_P(Postgres, ALostConnectionLosesNothingAndTheRerunAddsTheRest)
{
    Configure();
    constexpr std::size_t kOrders = 60000;
    WriteFile(dir.file("orders.mbox"), Mailbox(kOrders));
    const pid_t pid = Start(dir.file("orders.mbox"), dir.file("lost.err"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The server goes away mid-run, as a restarted or unplugged server does.
    [[maybe_unused]] const int stopped = std::system(("bash " + ShellQuote(KESTRUNE_POSTGRES_SCRIPT) + " stop " + ShellQuote(server) + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(Wait(pid), 1);
    const std::string err = ReadFile(dir.file("lost.err"));
    EXPECT_NE(err.find("not exported: form \"Orders\": table \"orders\" in postgresql://"), std::string::npos) << err.substr(0, 2000);
    EXPECT_TRUE(err.find("the connection was lost") != std::string::npos || err.find("connection refused") != std::string::npos)
        << err.substr(0, 2000);
    const std::size_t said = Exported(err);

    StartServer();
    Configure();  // the server came back on another port
    // Every response counted as exported is in the table. A group whose commit was under way when
    // the server went may have gone in uncounted, never the other way round.
    const std::size_t there = Count();
    EXPECT_LE(said, there);
    EXPECT_LE(there - said, 1000u);
    ASSERT_LT(there, kOrders);
    const CliRun again = Cli("parse --route --summary orders.mbox");
    EXPECT_EQ(again.status, 0) << again.err.substr(0, 2000);
    EXPECT_EQ(Exported(again.err), kOrders - there);
    EXPECT_EQ(Count(), kOrders);
    EXPECT_EQ(Sql("SELECT count(DISTINCT response_id) FROM orders"), std::to_string(kOrders));
}

TEST_P(Postgres, AWrongPasswordIsSaidAsAuthentication)
{
    WriteFile(pgpass, "127.0.0.1:" + port + ":kestrune:kestrune:wrong\n");
    Configure();
    WriteFile(dir.file("1.eml"), Order(1, "name=Ann&item=Chair"));
    const CliRun r = Cli("parse --route 1.eml");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1.eml: not exported: form \"Orders\": postgresql://kestrune@127.0.0.1:" + port +
                         "/kestrune?sslmode=require: authentication failed: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("password authentication failed for user \"kestrune\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong"), std::string::npos);  // the password is never said
}

TEST_P(Postgres, ACertificateNotTrustedIsRefusedAndTheTrustedOneTaken)
{
    // A certificate authority of its own, which never signed the server's certificate.
    const std::string other = dir.file("other.crt");
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                           ShellQuote(dir.file("other.key")) + " -out " + ShellQuote(other) + " 2>/dev/null")
                              .c_str()),
              0);
    const std::string verified = "postgresql://kestrune@localhost:" + port + "/kestrune?sslmode=verify-full";
    Configure("", verified);
    WriteFile(dir.file("1.eml"), Order(1, "name=Ann&item=Chair"));
    const CliRun refused = Cli("parse --route 1.eml", "PGSSLROOTCERT=" + ShellQuote(other));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the server's certificate is refused: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("certificate verify failed"), std::string::npos) << refused.err;

    const CliRun trusted = Cli("parse --route 1.eml", "PGSSLROOTCERT=" + ShellQuote(server + "/server.crt"));
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(Count(), 1u);
}

TEST_P(Postgres, AServerNotRunningIsSaidAsConnectionRefused)
{
    Configure();
    [[maybe_unused]] const int stopped = std::system(("bash " + ShellQuote(KESTRUNE_POSTGRES_SCRIPT) + " stop " + ShellQuote(server) + " >/dev/null 2>&1").c_str());
    WriteFile(dir.file("1.eml"), Order(1, "name=Ann&item=Chair"));
    const CliRun r = Cli("parse --route 1.eml");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("connection refused: "), std::string::npos) << r.err;
}

TEST_P(Postgres, APasswordInTheUriInAnySpellingIsRefusedAndNeverShown)
{
    // The server's real password: libpq would log in with it, and the run would go on showing it.
    for (const std::string& query : {std::string("sslmode=require&%70assword=secret"), std::string("Password=secret")}) {
        SCOPED_TRACE(query);
        Configure("", Uri(query));
        WriteFile(dir.file("1.eml"), Order(1, "name=Ann&item=Chair"));
        const CliRun r = Cli("parse --route 1.eml");
        EXPECT_NE(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("holds a password"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("=****"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("=secret"), std::string::npos) << r.err;
        const CliRun listed = Cli("forms");
        EXPECT_EQ((listed.out + listed.err).find("=secret"), std::string::npos) << listed.out << listed.err;
        EXPECT_EQ(Count(), 0u);
    }
}

// A Message-ID too long for an index entry, or no UTF-8, is kept apart by a hash of it: its
// group goes in, and a rerun finds each response there.
TEST_P(Postgres, AHostileMessageIdFailsNoGroupAndStaysUnique)
{
    Configure();
    const std::string longId = "<" + std::string(3000, 'x') + "@example.com>";
    const std::string latin1Id = "<caf\xe9@example.com>";
    std::string box = Mailbox(3);
    for (const std::string& id : {longId, "<" + std::string(3000, 'x') + "y@example.com>", latin1Id}) {
        std::string order = Order(9, "name=Hostile&item=Id");
        order.replace(order.find("<order9@example.com>"), std::string("<order9@example.com>").size(), id);
        box += "From shop@example.com Thu Dec 17 10:00:00 2026\n" + order + "\n";
    }
    WriteFile(dir.file("orders.mbox"), box);
    const CliRun first = Cli("parse --route --summary orders.mbox");
    EXPECT_EQ(first.status, 0) << first.err.substr(0, 2000);
    EXPECT_NE(first.err.find("6 exported, 0 skipped as duplicates, 0 failed"), std::string::npos) << first.err.substr(0, 2000);
    EXPECT_EQ(Count(), 6u);
    const CliRun again = Cli("parse --route --summary orders.mbox");
    EXPECT_NE(again.err.find("0 exported, 6 skipped as duplicates, 0 failed"), std::string::npos) << again.err.substr(0, 2000);
    EXPECT_EQ(Count(), 6u);
    // Short identities are kept as they were, so that tables made before keep deduplicating.
    EXPECT_EQ(Sql("SELECT count(*) FROM orders WHERE response_id = 'id:order1@example.com'"), "1");
    EXPECT_EQ(Sql("SELECT max(length(response_id)) < 100 FROM orders"), "t");
}

// Opens the fixture's table for rows of the headings name and item, with a short deadline; the
// password from the fixture's password file.
std::unique_ptr<kestrune::FormTable> OpenShort(const std::string& uri, const std::string& pgpass,
                                               std::chrono::milliseconds deadline)
{
    ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    kestrune::DatabaseTarget target;
    target.engine = kestrune::DatabaseEngine::PostgreSQL;
    target.location = uri;
    target.table = "orders";
    target.deadline = deadline;
    kestrune::Result<std::unique_ptr<kestrune::FormTable>> opened = kestrune::FormTable::Open(target, {});
    EXPECT_TRUE(opened.ok()) << opened.status().Text();
    std::unique_ptr<kestrune::FormTable> table = std::move(opened).value();
    if (table) {
        const kestrune::Status fitted = table->Fit({"Name", "Item"});
        EXPECT_TRUE(fitted.ok()) << fitted.Text();
    }
    return table;
}

std::vector<kestrune::TableRow> Rows(std::size_t count)
{
    std::vector<kestrune::TableRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows[i].values = {"Customer " + std::to_string(i), "Chair\twith\\tabs\nand lines"};
        rows[i].identity = "id:row" + std::to_string(i) + "@example.com";
    }
    return rows;
}

TEST_P(Postgres, ATableLockedByAnotherSessionIsGivenUpAtTheDeadlineAndTakenLater)
{
    const auto table = OpenShort(Uri(), pgpass, std::chrono::milliseconds(1000));
    ASSERT_TRUE(table);
    // Another session holds the table for 4 s.
    const std::string hold = "PGPASSFILE=" + ShellQuote(pgpass) + " psql -X -q " + ShellQuote(Uri()) +
                             " -c 'BEGIN; LOCK TABLE orders; SELECT pg_sleep(4); COMMIT' >/dev/null 2>&1";
    std::thread holder([&] { [[maybe_unused]] const int held = std::system(hold.c_str()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Sql("SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND relation = 'orders'::regclass") != "1" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto rows = Rows(50);
    std::vector<bool> added;
    const auto began = std::chrono::steady_clock::now();
    const kestrune::Status locked = table->Insert(rows, added);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(locked.ok());
    EXPECT_NE(locked.Text().find("locked by another session for over 1 s (lock timeout)"), std::string::npos) << locked.Text();
    EXPECT_LT(waited, std::chrono::seconds(4));
    EXPECT_EQ(std::count(added.begin(), added.end(), true), 0);
    holder.join();
    EXPECT_EQ(Count(), 0u);
    // Taken again once the lock is gone: each row once, its text as it was.
    ASSERT_TRUE(table->Insert(rows, added).ok());
    EXPECT_EQ(std::count(added.begin(), added.end(), true), 50);
    ASSERT_TRUE(table->Insert(rows, added).ok());
    EXPECT_EQ(std::count(added.begin(), added.end(), true), 0);
    EXPECT_EQ(Count(), 50u);
    EXPECT_EQ(Sql("SELECT count(*) FROM orders WHERE \"Item\" = E'Chair\\twith\\\\tabs\\nand lines'"), "50");
}

TEST_P(Postgres, AServerThatStopsAnsweringIsGivenUpAtTheDeadlineAndTheRowsTakenLater)
{
    const auto table = OpenShort(Uri(), pgpass, std::chrono::milliseconds(1000));
    ASSERT_TRUE(table);
    // Every process of the server frozen, as a server under a debugger or swapped out is.
    const std::string pid = Capture("head -1 " + ShellQuote(server + "/data/postmaster.pid"));
    ASSERT_FALSE(pid.empty());
    const std::string children = Capture("pgrep -P " + pid + " | tr '\\n' ' '");
    const std::string all = pid + " " + children;
    ASSERT_EQ(std::system(("kill -STOP " + all).c_str()), 0);
    const auto rows = Rows(10);
    std::vector<bool> added;
    const auto began = std::chrono::steady_clock::now();
    auto inserted = std::async(std::launch::async, [&] { return table->Insert(rows, added); });
    const bool answered = inserted.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    [[maybe_unused]] const int resumed = std::system(("kill -CONT " + all).c_str());
    ASSERT_TRUE(answered) << "no deadline: the insert waited for the frozen server";
    const kestrune::Status frozen = inserted.get();
    EXPECT_FALSE(frozen.ok());
    EXPECT_NE(frozen.Text().find("did not answer within 3 s (the client's deadline)"), std::string::npos) << frozen.Text();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    // The connection is made again for the next group; nothing went in twice.
    ASSERT_TRUE(table->Insert(rows, added).ok());
    EXPECT_EQ(Count(), 10u);
}

TEST_P(Store, TableFormRefusesBadUsage)
{
    Configure("\n[Form Plain]\nField1=x\n");
    EXPECT_EQ(Cli("table --form Nobody").status, 2);
    EXPECT_EQ(Cli("table --form Orders Orders.txt").status, 2);
    const CliRun plain = Cli("table --form Plain");
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("form \"Plain\" has no Database: show its export file Plain.txt"), std::string::npos) << plain.err;
    // A table not made yet is said, not shown empty.
    const CliRun none = Cli("table --form Orders");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("table \"orders\" in "), std::string::npos) << none.err;
    EXPECT_NE(none.err.find(": there is no such table yet"), std::string::npos) << none.err;
}

INSTANTIATE_TEST_SUITE_P(Engine, Postgres, ::testing::Values(Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>&) { return "PostgreSQL"; });

class Sqlite : public Store {};

TEST_P(Sqlite, AFullDiskLosesNoResponseAndDoublesNone)
{
    // The program folder, and the database file in it, on a small file system of its own.
    if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no permission to mount a file system here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{home};
    Configure();
    // About 1.6 KB a response, committed by the thousand: some groups fit, the rest do not.
    constexpr std::size_t kOrders = 4000;
    std::string box;
    for (std::size_t i = 0; i < kOrders; ++i)
        box += "From shop@example.com Thu Dec 17 10:00:00 2026\n" +
               Order(i, "name=Customer " + std::to_string(i) + "&item=" + std::string(1500, 'x')) + "\n";
    WriteFile(dir.file("orders.mbox"), box);

    const CliRun full = Cli("parse --route --summary orders.mbox");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find(": not exported: form \"Orders\": table \"orders\" in responses.db: "), std::string::npos)
        << full.err.substr(0, 2000);
    EXPECT_NE(full.err.find(": the disk is full\n"), std::string::npos) << full.err.substr(0, 2000);
    // What the summary counts as exported is in the table, and no more went in.
    const std::size_t said = Exported(full.err);
    const std::size_t there = Count();
    EXPECT_EQ(said, there) << full.err.substr(full.err.size() > 2000 ? full.err.size() - 2000 : 0);
    EXPECT_GT(there, 0u) << "no group fitted";
    ASSERT_LT(there, kOrders) << "the disk never filled";

    ASSERT_EQ(::mount("tmpfs", home.c_str(), "tmpfs", MS_REMOUNT, "size=32m"), 0);
    const CliRun again = Cli("parse --route --summary orders.mbox");
    EXPECT_EQ(again.status, 0) << again.err.substr(0, 2000);
    EXPECT_EQ(Exported(again.err), kOrders - there) << again.err.substr(0, 2000);
    EXPECT_EQ(Count(), kOrders);
    EXPECT_EQ(Sql("SELECT count(DISTINCT response_id) FROM orders"), std::to_string(kOrders));
    // Every response once, by its own number.
    const CliRun shown = Cli("table --form Orders --csv");
    std::size_t customers = 0;
    for (std::size_t i = 0; i < kOrders; ++i)
        customers += shown.out.find("\r\nCustomer " + std::to_string(i) + ",") != std::string::npos;
    EXPECT_EQ(customers, kOrders) << shown.err << shown.out.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(Engine, Sqlite, ::testing::Values(Engine::SQLite),
                         [](const ::testing::TestParamInfo<Engine>&) { return "SQLite"; });

// Form keys: a bad Database or Table is refused naming the form and the key.
TEST(FormDatabaseKeys, BadValuesAreRefusedNamingTheFormAndKey)
{
    TempDir dir;
    const std::string ini = dir.file("kestrune.ini");
    WriteFile(ini, "[Form A]\nDatabase=postgresql://ann:secret@db.example.com/forms\nField1=x\n\n"
                   "[Form B]\nDatabase=postgresql://db.example.com/forms?password=secret\nField1=x\n\n"
                   "[Form C]\nTable=orders\nField1=x\n\n"
                   "[Form D]\nDatabase=d.db\nTable=" + std::string(64, 't') + "\nField1=x\n\n"
                   "[Form Order Form 2]\nDatabase=responses.db\nField1=x\n\n"
                   "[Form E]\nDatabase=postgresql://ann@db.example.com/forms\nTable=Bestellungen \"2027\"\nExport=E.txt\nField1=x\n");
    const kestrune::FormSet set = kestrune::LoadForms(ini);
    ASSERT_EQ(set.problems.size(), 4u);
    // Refused, and said with the password masked.
    EXPECT_EQ(set.problems[0], "form \"A\": Database: \"postgresql://ann:****@db.example.com/forms\" holds a password: keep "
                               "it in ~/.pgpass (or PGPASSFILE) or the desktop's keyring; the form is not used");
    EXPECT_NE(set.problems[1].find("form \"B\": Database: \"postgresql://db.example.com/forms?password=****\" holds a "
                                   "password"),
              std::string::npos)
        << set.problems[1];
    for (const std::string& problem : set.problems)
        EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
    EXPECT_EQ(set.problems[2], "form \"C\": Table: names a table but the form has no Database; the form is not used");
    EXPECT_NE(set.problems[3].find("form \"D\": Table: "), std::string::npos);
    ASSERT_EQ(set.forms.size(), 2u);
    EXPECT_EQ(set.forms[0].TableName(), "order_form_2");
    EXPECT_FALSE(set.forms[0].ToExportFile());
    EXPECT_EQ(set.forms[1].TableName(), "Bestellungen \"2027\"");
    EXPECT_TRUE(set.forms[1].ToExportFile());
    EXPECT_EQ(kestrune::SafeTableName("2027 Umfrage: Größe"), "form_2027_umfrage_gr_e");
    EXPECT_EQ(kestrune::QuoteIdentifier("a\"b; DROP TABLE x; --"), "\"a\"\"b; DROP TABLE x; --\"");
}

// Every spelling libpq itself reads as a password is found and masked; libpq's own parse of each
// URI is the judge.
TEST(DatabaseUri, EverySpellingLibpqReadsAsAPasswordIsFoundAndMasked)
{
    const struct {
        const char* uri;
        const char* shown;  // nullptr: holds no password, shown as it is
    } cases[] = {
        {"postgresql://ann:S3cretPW@db.example.com/forms", "postgresql://ann:****@db.example.com/forms"},
        {"postgresql://ann:@db.example.com/forms", "postgresql://ann:****@db.example.com/forms"},
        {"postgresql://ann:S3c?ret@db.example.com/forms", "postgresql://ann:****@db.example.com/forms"},
        {"postgresql://ann:S3cr%40et@db.example.com:5432/forms?sslmode=require",
         "postgresql://ann:****@db.example.com:5432/forms?sslmode=require"},
        {"postgresql://db.example.com/forms?password=S3cretPW", "postgresql://db.example.com/forms?password=****"},
        {"postgresql://db.example.com/forms?%70assword=S3cretPW", "postgresql://db.example.com/forms?%70assword=****"},
        {"postgresql://db.example.com/forms?sslmode=require&pass%77ord=S3cretPW&user=ann",
         "postgresql://db.example.com/forms?sslmode=require&pass%77ord=****&user=ann"},
        {"postgres://db.example.com?password=S3cretPW", "postgres://db.example.com?password=****"},
        {"postgresql://ann@db.example.com/forms?sslmode=require", nullptr},
        {"postgresql://db.example.com/forms?passfile=/home/ann/.pgpass", nullptr},
        {"postgresql://db.example.com/forms?application_name=password", nullptr},
        {"postgresql://ann%3Abob@db.example.com/forms", nullptr},
        {"postgresql:///forms?host=/run/postgresql", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(c.uri, &error);
        ASSERT_NE(options, nullptr) << (error ? error : "");
        bool libpqPassword = false;
        for (PQconninfoOption* o = options; o->keyword; ++o)
            libpqPassword = libpqPassword || (std::string(o->keyword) == "password" && o->val);
        PQconninfoFree(options);
        // Whatever libpq reads as a password is found; an empty one after "user:" is refused too.
        EXPECT_TRUE(!libpqPassword || kestrune::UriHoldsPassword(c.uri));
        EXPECT_EQ(kestrune::UriHoldsPassword(c.uri), c.shown != nullptr);
        EXPECT_EQ(kestrune::ShownDatabase(c.uri), c.shown ? c.shown : c.uri);
        EXPECT_EQ(kestrune::ShownDatabase(c.uri).find("S3c"), std::string::npos);
    }
    // A file name is no URI: shown as it is, whatever it holds.
    EXPECT_EQ(kestrune::ShownDatabase("ann:x@y.db"), "ann:x@y.db");
    EXPECT_EQ(kestrune::EngineOfValue("mysql://db.example.com/forms"), nullptr);
    EXPECT_TRUE(kestrune::MayNeedPassword("POSTGRESQL://db.example.com/forms"));
    EXPECT_FALSE(kestrune::MayNeedPassword("responses.db"));
}

}  // namespace
