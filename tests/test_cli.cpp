// SPDX-License-Identifier: GPL-3.0-or-later
// kestrune-cli end to end, in a temporary program folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "test_support.h"

using kestrune::test::FileExists;
using kestrune::test::ReadFile;
using kestrune::test::ShellQuote;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

using CliRun = kestrune::test::CommandRun;

class Cli : public ::testing::Test {
protected:
    TempDir home;  // the program folder
    TempDir work;  // inputs and captured output

    CliRun run(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null")
    {
        std::string cmd = "cd " + ShellQuote(work.path()) + " && KESTRUNE_HOME=" + ShellQuote(home.path()) + " " +
                          ShellQuote(KESTRUNE_CLI);
        for (const auto& a : args)
            cmd += " " + ShellQuote(a);
        return kestrune::test::RunCommand(cmd + " <" + ShellQuote(stdinFile), work);
    }

    std::string input(const std::string& name, const std::string& bytes)
    {
        WriteFile(work.file(name), bytes);
        return work.file(name);
    }

    // Starts kestrune-cli watch with args in the background, its standard error into errFile.
    pid_t startWatch(const std::string& args, const std::string& errFile)
    {
        const std::string cmd = "KESTRUNE_HOME=" + ShellQuote(home.path()) + " exec " + ShellQuote(KESTRUNE_CLI) +
                                " watch " + args + " 2>" + ShellQuote(errFile);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::usleep(300 * 1000);  // the watch has begun
        return pid;
    }

    // Waits (up to 10 s) for the program folder's file to hold this many lines.
    bool waitForLines(const std::string& name, std::size_t lines)
    {
        for (int i = 0; i < 200; ++i) {
            const std::string all = ReadFile(home.file(name));
            if (static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) >= lines)
                return true;
            ::usleep(50 * 1000);
        }
        return false;
    }
};

std::string MailFixture(const std::string& name);

const std::string kLineResponse = "item=Garden Chair\ncity=Springfield\ncolor=red\ncolor=blue\n";
const std::string kUrlResponse = "item=Garden+Chair&city=New%20York&note=50%25+off";

TEST_F(Cli, WorkedExamplesOneLinePerInput)
{
    const auto lines = input("lines.eml", kLineResponse);
    const auto url = input("url.eml", kUrlResponse);
    CliRun r = run({"parse", "--end-tag", "", lines});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Garden Chair\",\"Springfield\",\"red ; blue\"\r\n");

    r = run({"parse", url, url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Garden Chair\",\"New York\",\"50% off\"\r\n\"Garden Chair\",\"New York\",\"50% off\"\r\n");

    r = run({"parse", "--end-tag=", "--listing", lines});
    EXPECT_EQ(r.out, "Item                Garden Chair\r\nCity                Springfield\r\n"
                     "Color               red ; blue\r\n");
    EXPECT_TRUE(r.err.empty());

    r = run({"parse", "-"}, url);
    EXPECT_EQ(r.out, "\"Garden Chair\",\"New York\",\"50% off\"\r\n");
}

TEST_F(Cli, SettingsFromTheConfigurationFileAreNeverWritten)
{
    const std::string ini = "[SingleParse]\r\nEndTag=\r\nStartField=item=\r\nDateOption=0\r\n";
    WriteFile(home.file("kestrune.ini"), ini);
    const auto mail = input("mail.eml", "From: someone\nSubject: form\n\n" + kLineResponse);
    CliRun r = run({"parse", mail});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Garden Chair\",\"Springfield\",\"red ; blue\"\r\n");

    // The options override the file for this run only.
    r = run({"parse", "--start-field", "city=", "--date", mail});
    EXPECT_EQ(r.out.substr(0, 1), "\"");
    EXPECT_NE(r.out.find("\",\"Springfield\",\"red ; blue\"\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Garden"), std::string::npos);

    // --ini reads another file; --whole ignores the starting label (the header lines hold no "=").
    const std::string other = work.file("other.ini");
    WriteFile(other, "[SingleParse]\nEndTag=\nStartField=city=\n");
    r = run({"parse", "--ini", other, mail});
    EXPECT_EQ(r.out, "\"Springfield\",\"red ; blue\"\r\n");
    r = run({"parse", "--ini", other, "--whole", mail});
    EXPECT_EQ(r.out, "\"Garden Chair\",\"Springfield\",\"red ; blue\"\r\n");
    EXPECT_EQ(ReadFile(home.file("kestrune.ini")), ini);
    EXPECT_EQ(ReadFile(other), "[SingleParse]\nEndTag=\nStartField=city=\n");
}

// The faults found with real browsers, real mail and random responses, as kestrune-cli meets
// them: standard input or a fixture, the options, the record.
TEST_F(Cli, FaultsFoundWithRealMailAndBrowsers)
{
    const struct {
        const char* name;
        std::string input;  // bytes on standard input, or a fixture's name
        bool fixture;
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {"header names in a response", "Name: Ann\r\nDate: 2024-05-01\r\n\r\nComments: hi\r\n", false,
         {"--end-tag", "", "--label-end", ":"}, "\"Ann\",\"2024-05-01\",\"hi\"\r\n"},
        {"a header name on one line", "date:1&b:2", false, {"--label-end", ":"}, "\"1\",\"2\"\r\n"},
        {"a textarea holding --",
         "form_id=order-7\r\naddress=12 Oak Street\r\nApartment 4B\r\n--\r\nSpringfield, IL 62704\r\nemail=zoe@example.com\r\n",
         false, {"--no-date", "--start-field", "form_id=", "--end-tag", "", "--label-end", "="},
         "\"order-7\",\"12 Oak Street\r\nApartment 4B\r\n--\r\nSpringfield, IL 62704\",\"zoe@example.com\"\r\n"},
        {"POSTDATA.ATT after an empty text part", "postdata-empty-text.eml", true, {"--no-date"},
         "\"order-7\",\"Zo\xC3\xAB Brown\",\"2\"\r\n"},
        {"a phone's footer", "form_id=plain-1&name=Peter+Brown&qty=2\r\n\r\nSent from my iPhone\r\n", false,
         {"--no-date", "--end-tag", "&"}, "\"plain-1\",\"Peter Brown\",\"2\"\r\n"},
        {"escapes beside UTF-8", "a=caf\xC3\xA9+%E9t%E9", false, {"--no-date"}, "\"caf\xC3\xA9 \xC3\xA9t\xC3\xA9\"\r\n"},
        {"a byte-order mark", "\xEF\xBB\xBF" "a=1\r\na=2\r\n", false, {"--no-date", "--end-tag", ""}, "\"1 ; 2\"\r\n"},
        {"an end tag of two bytes", "a=1\xC2\xA7" "a=2", false, {"--no-date", "--end-tag", "\xC2\xA7"}, "\"1 ; 2\"\r\n"},
        {"an empty value joined", "m=1\r\nm=\r\ny\r\n", false, {"--no-date", "--end-tag", ""}, "\"1 ; y\"\r\n"},
        {"classic Mac line ends", "classic-mac.eml", true, {"--no-date"}, "\"Garden Chair\",\"2\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"parse"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun r = c.fixture ? run([&] { args.push_back(MailFixture(c.input)); return args; }())
                                   : run(args, input("stdin.txt", c.input));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // The label column counts characters, never cutting one.
    const CliRun r = run({"parse", "--no-date", "--listing"},
                         input("stdin.txt", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9=x&\xC3\x89t\xC3\xA9=y"));
    EXPECT_EQ(r.out, "A\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(9, ' ') +
                         "x\r\n\xC3\x89t\xC3\xA9" + std::string(17, ' ') + "y\r\n");
}

TEST_F(Cli, SectionEndsAtSignatureOrAfterEncodedText)
{
    const std::string header = "From: someone\nSubject: form\n\n";
    const auto url = input("url.eml", header + "item=Garden+Chair&city=New%20York\n\nSent from my phone\n");
    const auto urlSigned = input("signed.eml", header + "item=Garden+Chair&city=New%20\nYork\n-- \nAnn\n");
    const auto lines = input("lines.eml", header + "item=Garden Chair\ncity=Springfield\nIL\n\n--\nAnn, a=b\n");
    CliRun r = run({"parse", "--start-field", "item=", url, urlSigned});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Garden Chair\",\"New York\"\r\n\"Garden Chair\",\"New York\"\r\n");

    // One pair per line, a bare "--" followed by a field line ("Ann, a=b") is a line of the value.
    r = run({"parse", "--start-field", "item=", "--end-tag", "", lines});
    EXPECT_EQ(r.out, "\"Garden Chair\",\"Springfield\r\nIL\r\n\r\n--\",\"b\"\r\n");
    r = run({"parse", "--start-field", "item=", "--end-tag", "", "--listing", lines});
    EXPECT_EQ(r.out, "Item                Garden Chair\r\nCity                Springfield\r\n"
                     "                    IL\r\n\r\n                    --\r\nAnn, a              b\r\n");
    // "-- " with its space is the signature separator, whatever follows it.
    const auto linesSigned = input("lines-signed.eml", header + "item=Garden Chair\ncity=Springfield\nIL\n\n-- \nAnn, a=b\n");
    r = run({"parse", "--start-field", "item=", "--end-tag", "", linesSigned});
    EXPECT_EQ(r.out, "\"Garden Chair\",\"Springfield\r\nIL\"\r\n");
    r = run({"parse", "--start-field", "item=", "--end-tag", "", "--listing", linesSigned});
    EXPECT_EQ(r.out, "Item                Garden Chair\r\nCity                Springfield\r\n"
                     "                    IL\r\n");

    // The whole text runs up to the signature; URL-encoded, it ends at its first empty line, as
    // a section the program chose does.
    r = run({"parse", "--whole", "--end-tag", "", linesSigned});
    EXPECT_EQ(r.out, "\"Garden Chair\",\"Springfield\r\nIL\"\r\n");
    r = run({"parse", "--whole", url});
    EXPECT_EQ(r.out, "\"Garden Chair\",\"New York\"\r\n");
    r = run({"parse", url});  // no label set: the body
    EXPECT_EQ(r.out, "\"Garden Chair\",\"New York\"\r\n");
}

TEST_F(Cli, FailingInputsAreReportedAndTheOthersStillRun)
{
    const auto good = input("good.eml", kUrlResponse);
    const auto blank = input("blank.eml", "   ");
    const auto prose = input("prose.eml", "Dear sir,\nno response here.\n");
    const auto empty = input("empty.eml", "");
    CliRun r = run({"parse", blank, "missing.eml", good, prose, work.path(), empty});
    std::string folder = work.path();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\"Garden Chair\",\"New York\",\"50% off\"\r\n");
    // The same words as Parse All and the watches use for the same inputs.
    EXPECT_EQ(r.err, "kestrune-cli: " + blank + ": nothing to parse\n" +
                         "kestrune-cli: missing.eml: unreadable: No such file or directory\n" +
                         "kestrune-cli: " + prose + ": nothing to parse\n" +
                         "kestrune-cli: " + work.path() + ": unreadable: a folder, not a Maildir: name the e-mail files in it, as " +
                         folder + "/*\n" +
                         "kestrune-cli: " + empty + ": nothing to parse\n");

    r = run({"parse", "--start-field", "nowhere=", good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrune-cli: " + good + ": the First Field Label \"nowhere=\" was not found in this e-mail\n");
}

TEST_F(Cli, ManyInputsComeOutInTheirOrder)
{
    // Files are read ahead on several threads, small ones in batches; the output keeps the order.
    std::vector<std::string> args = {"parse", "--whole"};
    std::string wantOut, wantErr;
    for (int i = 0; i < 300; ++i) {
        if (i == 150) {
            args.emplace_back("-");
            wantOut += "\"from stdin\"\r\n";
        }
        const std::string name = "in" + std::to_string(i) + ".eml";
        if (i % 50 == 7) {
            wantErr += "kestrune-cli: " + name + ": unreadable: No such file or directory\n";
        } else {
            input(name, "n=" + std::to_string(i) + (i % 3 ? std::string() : std::string(70000, 'x')));
            wantOut += "\"" + std::to_string(i) + (i % 3 ? std::string() : std::string(70000, 'x')) + "\"\r\n";
        }
        args.push_back(name);
    }
    const CliRun r = run(args, input("stdin.txt", "n=from stdin"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == wantOut);
    EXPECT_EQ(r.err, wantErr);
}

TEST_F(Cli, BinaryInputNeverPutsNulInTheRecord)
{
    std::string bytes = "a=x";
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes += "&b=%00\xff\xfe";
    const auto bin = input("bin.eml", bytes);
    const CliRun r = run({"parse", bin});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
    EXPECT_EQ(r.out.size() - r.out.rfind("\r\n"), 2u);
}

TEST_F(Cli, UsageErrorsExitWithTwo)
{
    const auto url = input("url.eml", kUrlResponse);
    for (const auto& args : std::initializer_list<std::initializer_list<std::string>>{
             {"parse", "--label-end", "ab", url},
             {"parse", "--label-end", "", url},
             {"parse", "--bogus", url},
             {"parse", "--ini"},
             {"parse", "--whole=yes", url},
             {"parse", "--export", "../escape.txt", url},
             {"frobnicate"},
             {}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("usage: kestrune-cli"), std::string::npos) << r.err;
    }
    EXPECT_NE(run({"parse", "--label-end", "ab", url}).err.find("Label End must be one single character."),
              std::string::npos);

    WriteFile(home.file("kestrune.ini"), "[SingleParse]\nLabelEnd=abcdef\n");
    EXPECT_EQ(run({"parse", url}).status, 2);
    EXPECT_FALSE(FileExists(work.file("escape.txt")));
}

// Every command reads its options the same way: "--name VALUE" or "--name=VALUE", "-" for standard
// input, and "--" before operands that begin with "-".
TEST_F(Cli, OptionsReadTheSameWayInEveryCommand)
{
    const auto url = input("url.eml", kUrlResponse);
    input("-odd.eml", kUrlResponse);
    const std::string record = "\"Garden Chair\",\"New York\",\"50% off\"\r\n";
    CliRun r = run({"parse", "--end-tag=&", "--", "-odd.eml", "-"}, url);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, record + record);

    WriteFile(work.file("Orders.txt"), "\"a\",\"b\"\r\n");
    r = run({"table", "--json", "--", "Orders.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[\"Field 1\",\"Field 2\"]\n[\"a\",\"b\"]\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;  // the first line of standard error
    };
    const Case cases[] = {
        {{"parse", "--bogus=1", url}, "kestrune-cli: unknown option --bogus=1"},
        {{"parse", "--listing=yes", url}, "kestrune-cli: option --listing takes no value"},
        {{"parse", url, "--start-field"}, "kestrune-cli: option --start-field needs a value"},
        {{"table", "-x"}, "kestrune-cli: unknown option -x"},
        {{"watch", "--export"}, "kestrune-cli: option --export needs a value"},
        {{"watch", "--export=Orders.txt", "--", "a", "b"}, "kestrune-cli: watch takes one folder"},
        {{"fetch"}, "kestrune-cli: name the account to fetch"},
        {{"fetch", "Orders", "Other"}, "kestrune-cli: fetch takes one account"},
        {{"fetch", "--every", "5", "Orders"}, "kestrune-cli: --every takes a number of minutes from 0.05 to 1440, with --watch"},
        {{"fetch", "--password", "secret", "Orders"}, "kestrune-cli: unknown option --password"},
        {{"print", "Orders.txt", "--copies=x", "--pdf=out.pdf"},
         "kestrune-cli: --copies needs a whole number from 1 to 9999"},
        {{"parse", "--unknown\x1b[2J", url}, "kestrune-cli: unknown option --unknown\\x1b[2J"},
    };
    for (const Case& c : cases) {
        r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_TRUE(r.out.empty()) << c.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
        EXPECT_EQ(r.err.find("\nusage: kestrune-cli " + c.args.front() + " "), r.err.find('\n')) << r.err;
    }

    // Each command's help lists its declared options.
    for (const auto& [command, option] : {std::pair<std::string, std::string>{"parse", "--start-field TEXT"},
                                          {"table", "--json"},
                                          {"watch", "--export NAME"},
                                          {"fetch", "--password-file FILE"},
                                          {"print", "--copies N"}}) {
        r = run({command, "-h"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind("usage: kestrune-cli " + command + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\n  " + option + " "), std::string::npos) << r.out;
    }
}

TEST_F(Cli, HelpAndVersion)
{
    for (const auto& args : std::initializer_list<std::initializer_list<std::string>>{
             {"--help"}, {"parse", "--help"}, {"--version"}, {"parse", "--version"}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.out.empty());
        EXPECT_TRUE(r.err.empty());
    }
    EXPECT_NE(run({"parse", "--help"}).out.find("--export NAME"), std::string::npos);
    EXPECT_NE(run({"--version"}).out.find("Kestrune LITE v4.0"), std::string::npos);
}

// Every command says its version as the shell's tools do, NAME VERSION first, before doing
// anything else (watch waits for no folder, fetch asks for no account), and lists --version in
// its help; after "--" it is an operand, and an option's value it stays.
TEST_F(Cli, VersionOnEveryCommand)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"parse", "--version"}, {"forms", "--version"}, {"table", "--version"},
             {"table", "--json", "--version", "missing.txt"}, {"print", "--version"}, {"watch", "--version"},
             {"watch", "--export", "x.txt", "--version"}, {"fetch", "--version"}, {"fetch", "NoAccount", "--version"}}) {
        std::string line;
        for (const std::string& arg : args)
            line += " " + arg;
        SCOPED_TRACE(line);
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "kestrune-cli 4.0");
        EXPECT_EQ(r.err, "");
    }
    for (const std::string command : {"parse", "forms", "table", "print", "watch", "fetch"}) {
        EXPECT_NE(run({command, "--help"}).out.find("--version"), std::string::npos) << command;
        EXPECT_NE(run({command, "--list-options"}).out.find("--version\n"), std::string::npos) << command;
    }
    const CliRun operand = run({"table", "--", "--version"});
    EXPECT_EQ(operand.status, 1);
    EXPECT_NE(operand.err.find("--version"), std::string::npos) << operand.err;
    const CliRun value = run({"parse", "--start-field", "--version", input("url.eml", kUrlResponse)});
    EXPECT_EQ(value.status, 1) << value.out;  // the label "--version" is not in the response
}

TEST_F(Cli, ExportAppendsToTheProgramFolder)
{
    const auto url = input("url.eml", kUrlResponse);
    const auto lines = input("lines.eml", kLineResponse);
    CliRun r = run({"parse", "--export", "Export1.txt", url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    r = run({"parse", "--export", "Export1.txt", "--end-tag", "", lines, "missing.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(home.file("Export1.txt")),
              "\"Garden Chair\",\"New York\",\"50% off\"\r\n\"Garden Chair\",\"Springfield\",\"red ; blue\"\r\n");

    r = run({"parse", "--export", "nofolder/x.txt", url});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST_F(Cli, ConcurrentExportsKeepEveryLineWhole)
{
    // Two programs append to one export file at once: every line must arrive whole.
    const std::string a = input("a.eml", "name=" + std::string(3000, 'a') + "&city=Paris");
    const std::string b = input("b.eml", "name=" + std::string(5000, 'b') + "&city=Rome");
    constexpr int kRecords = 400;
    std::string argsA, argsB;
    for (int i = 0; i < kRecords; ++i) {
        argsA += " " + ShellQuote(a);
        argsB += " " + ShellQuote(b);
    }
    const std::string cli = "KESTRUNE_HOME=" + ShellQuote(home.path()) + " " + ShellQuote(KESTRUNE_CLI) + " parse --allow-duplicates --export shared.txt";
    const std::string cmd = "(" + cli + argsA + " & " + cli + argsB + " & wait)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const std::string lineA = "\"" + std::string(3000, 'a') + "\",\"Paris\"";
    const std::string lineB = "\"" + std::string(5000, 'b') + "\",\"Rome\"";
    const std::string all = ReadFile(home.file("shared.txt"));
    int countA = 0, countB = 0;
    std::size_t from = 0;
    while (from < all.size()) {
        const std::size_t end = all.find("\r\n", from);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(from, end - from);
        if (line == lineA)
            ++countA;
        else if (line == lineB)
            ++countB;
        else
            FAIL() << "torn line at byte " << from;
        from = end + 2;
    }
    EXPECT_EQ(countA, kRecords);
    EXPECT_EQ(countB, kRecords);
}

TEST_F(Cli, ExportLeavesOutResponsesAlreadyExported)
{
    // Identified by Message-ID when there is one (the same response under two IDs is exported
    // twice), else by the response section's hash (header differences do not matter).
    const auto withId1 = input("id1.eml", "Message-ID: <one@example.org>\nSubject: a\n\nitem=Chair&qty=1");
    const auto sameId = input("id1b.eml", "Message-ID:  <one@example.org> \nSubject: b\n\nitem=Other&qty=9");
    const auto withId2 = input("id2.eml", "Message-ID: <two@example.org>\nSubject: a\n\nitem=Chair&qty=1");
    const auto noId = input("noid.eml", "From: x@example.org\nSubject: c\n\nitem=Lamp&qty=2");
    const auto noIdAgain = input("noid2.eml", "From: y@example.org\nSubject: d\n\nitem=Lamp&qty=2");
    CliRun r = run({"parse", "--summary", "--start-field", "item=", "--export", "Orders.txt", withId1, sameId, withId2,
                    noId, noIdAgain, "missing.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kestrune-cli: 3 exported, 2 skipped as duplicates, 1 failed\n"), std::string::npos) << r.err;
    const std::string want = "\"Chair\",\"1\"\r\n\"Chair\",\"1\"\r\n\"Lamp\",\"2\"\r\n";
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), want);
    const std::string index = ReadFile(home.file("Orders.txt.idx"));
    EXPECT_EQ(index.substr(0, index.find("sha256:")), "0 id:one@example.org\n13 id:two@example.org\n26 ");
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 3);

    // A later run, and a mailbox: only what is new goes in.
    r = run({"parse", "--summary", "--start-field", "item=", "--export", "Orders.txt", noId, MailFixture("maildir"),
             MailFixture("maildir")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kestrune-cli: 3 exported, 4 skipped as duplicates, 0 failed\n");
    const std::string wantMaildir = want + "\"First\",\"1\"\r\n\"Second\",\"2\"\r\n\"Third\",\"3\"\r\n";
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), wantMaildir);

    // --allow-duplicates exports every one.
    r = run({"parse", "--summary", "--allow-duplicates", "--start-field", "item=", "--export", "Orders.txt", noId});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kestrune-cli: 1 exported, 0 skipped as duplicates, 0 failed\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), wantMaildir + "\"Lamp\",\"2\"\r\n");

    // Without --summary nothing is said about duplicates.
    r = run({"parse", "--start-field", "item=", "--export", "Orders.txt", noId});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(run({"parse", "--help"}).out.find("--allow-duplicates"), std::string::npos);
}

TEST_F(Cli, ConcurrentExportsWithTheIndexLoseAndDuplicateNothing)
{
    // Two programs export overlapping sets of responses to one file at once: each response once.
    constexpr int kMessages = 60;
    std::string args;
    for (int i = 0; i < kMessages; ++i)
        args += " " + ShellQuote(input("m" + std::to_string(i) + ".eml", "Message-ID: <" + std::to_string(i) +
                                                                              "@x>\n\nname=n" + std::to_string(i) + "&city=Rome"));
    const std::string cli = "KESTRUNE_HOME=" + ShellQuote(home.path()) + " " + ShellQuote(KESTRUNE_CLI) + " parse --export shared.txt";
    const std::string cmd = "(" + cli + args + " & " + cli + args + " & wait)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string all = ReadFile(home.file("shared.txt"));
    for (int i = 0; i < kMessages; ++i) {
        const std::string line = "\"n" + std::to_string(i) + "\",\"Rome\"\r\n";
        const auto at = all.find(line);
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_EQ(all.find(line, at + 1), std::string::npos) << i;
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kMessages);
    const std::string index = ReadFile(home.file("shared.txt.idx"));
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), kMessages);
}

// One table of inputs through parse, parse --export and watch: each says the same of each
// message, in the words Parse All and the fetches use too.
TEST_F(Cli, EveryPathSaysTheSameOfTheSameMessage)
{
    // The settings in the configuration, which every command reads.
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\r\nStartField=item\r\nEndTag=&\r\nDateOption=0\r\n");
    ::mkdir(work.file("forms").c_str(), 0755);
    std::vector<std::string> files;
    for (const kestrune::test::IntakeCase& c : kestrune::test::IntakeCases())
        files.push_back(input("forms/" + c.file, c.message));
    files.push_back(work.file("forms/5-gone.eml"));
    const std::string failures = kestrune::test::IntakeFailures(work.file("forms/")) + "kestrune-cli: " +
                                 work.file("forms/5-gone.eml") + ": unreadable: No such file or directory\n";
    auto parse = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "parse");
        args.insert(args.end(), files.begin(), files.end());
        return run(args);
    };

    CliRun r = parse({"--summary"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\"Chair\",\"1\"\r\n\"Chair\",\"1\"\r\n");
    EXPECT_EQ(r.err, failures + "kestrune-cli: 2 exported, 0 skipped as duplicates, 3 failed\n");

    r = parse({"--summary", "--export", "Orders.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failures + "kestrune-cli: 1 exported, 1 skipped as duplicates, 3 failed\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Chair\",\"1\"\r\n");

    // watch: the same messages arriving in a watched folder.
    ::mkdir(work.file("inbox").c_str(), 0755);
    const std::string errFile = work.file("watch.err");
    const pid_t pid = startWatch("--export Watched.txt " + ShellQuote(work.file("inbox")), errFile);
    ASSERT_GT(pid, 0);
    for (const kestrune::test::IntakeCase& c : kestrune::test::IntakeCases())
        ASSERT_EQ(::rename(work.file("forms/" + c.file).c_str(), work.file("inbox/" + c.file).c_str()), 0);
    for (int i = 0; i < 100 && ReadFile(errFile).size() < kestrune::test::IntakeFailures(work.file("inbox/")).size(); ++i)
        ::usleep(50 * 1000);
    ::usleep(300 * 1000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(errFile), kestrune::test::IntakeFailures(work.file("inbox/")) +
                                     "kestrune-cli: 1 exported, 1 skipped as duplicates, 2 failed\n");
    EXPECT_EQ(ReadFile(home.file("Watched.txt")), "\"Chair\",\"1\"\r\n");
}

// A file still being written when the watch looks (another file's arrival wakes it) is taken
// only once its writer has closed it: whole, never in part.
TEST_F(Cli, WatchTakesAFileOnlyOnceItsWriterClosedIt)
{
    ::mkdir(work.file("inbox").c_str(), 0755);
    const pid_t pid = startWatch("--start-field item= --export Orders.txt " + ShellQuote(work.file("inbox")),
                                 work.file("watch.err"));
    ASSERT_GT(pid, 0);
    const int slow = ::open(work.file("inbox/slow.eml").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(slow, 0);
    const std::string first = "Message-ID: <s@x>\n\nitem=Bob", rest = "&city=Paris&zip=75001\n";
    ASSERT_EQ(::write(slow, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    WriteFile(work.file("a.eml"), "Message-ID: <a@x>\n\nitem=Chair&qty=1");
    ASSERT_EQ(::rename(work.file("a.eml").c_str(), work.file("inbox/a.eml").c_str()), 0);
    EXPECT_TRUE(waitForLines("Orders.txt", 1));
    ::usleep(300 * 1000);
    ASSERT_EQ(::write(slow, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(slow);
    EXPECT_TRUE(waitForLines("Orders.txt", 2));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Chair\",\"1\"\r\n\"Bob\",\"Paris\",\"75001\"\r\n");
}

// A mail program may replace the mailbox rather than write it: the watch keeps hearing of it.
TEST_F(Cli, WatchKeepsWatchingAReplacedMailbox)
{
    const auto message = [](const std::string& id) {
        return "From form@example.org Thu Dec 17 10:00:00 2026\nMessage-ID: <" + id + "@x>\n\nitem=" + id + "\n\n";
    };
    const std::string mbox = input("Forms.mbox", message("a"));
    const pid_t pid = startWatch("--start-field item= --export Orders.txt " + ShellQuote(mbox), work.file("watch.err"));
    ASSERT_GT(pid, 0);
    for (const char* id : {"b", "c"}) {
        const std::string held = ReadFile(mbox);
        WriteFile(work.file("Forms.new"), held + message(id));
        ASSERT_EQ(::rename(work.file("Forms.new").c_str(), mbox.c_str()), 0);
        EXPECT_TRUE(waitForLines("Orders.txt", id[0] == 'b' ? 1 : 2)) << id;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"b\"\r\n\"c\"\r\n");
}

TEST_F(Cli, WatchExportsArrivingMessagesUntilTerminated)
{
    // A folder with a message already in it (left alone), watched in the background; messages
    // dropped in are exported, a duplicate and a message without a response are not; SIGTERM
    // ends the watch with its counts.
    ::mkdir(work.file("inbox").c_str(), 0755);
    WriteFile(work.file("inbox/old.eml"), "Message-ID: <old@x>\n\nitem=Old&qty=0");
    const std::string errFile = work.file("watch.err");
    const pid_t pid =
        startWatch("--start-field item= --export Orders.txt " + ShellQuote(work.file("inbox")), errFile);
    ASSERT_GT(pid, 0);
    // Files are written elsewhere and moved in, as mail programs deliver them.
    auto drop = [&](const std::string& name, const std::string& bytes) {
        WriteFile(work.file(name), bytes);
        ASSERT_EQ(::rename(work.file(name).c_str(), work.file("inbox/" + name).c_str()), 0);
    };
    auto waitForLines = [&](std::size_t lines) { return this->waitForLines("Orders.txt", lines); };
    drop("a.eml", "Message-ID: <a@x>\n\nitem=Chair&qty=1");
    EXPECT_TRUE(waitForLines(1));
    drop("b.eml", "Message-ID: <a@x>\n\nitem=Chair&qty=1");  // the same message again
    drop("c.eml", "Message-ID: <c@x>\n\nno form");
    drop("d.eml", "Message-ID: <d@x>\n\nitem=Desk&qty=4");
    EXPECT_TRUE(waitForLines(2));
    ::usleep(300 * 1000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // c.eml failed
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Chair\",\"1\"\r\n\"Desk\",\"4\"\r\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt.idx")), "0 id:a@x\n13 id:d@x\n");
    const std::string err = ReadFile(errFile);
    EXPECT_NE(err.find("inbox/c.eml: the First Field Label \"item=\" was not found in this e-mail\n"), std::string::npos) << err;
    EXPECT_NE(err.find("kestrune-cli: 2 exported, 1 skipped as duplicates, 1 failed\n"), std::string::npos) << err;

    EXPECT_EQ(run({"watch", "--export", "Orders.txt"}).status, 2);
    EXPECT_EQ(run({"watch", work.file("inbox")}).status, 2);
    EXPECT_EQ(run({"watch", "--export", "x.txt", work.file("none")}).status, 1);
}

TEST_F(Cli, PrintsTheReportIntoAPdf)
{
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    const auto extract = input("export.txt", "\"Garden Chair\",\"Springvale\"\r\n\"second\r\nline\",\"Oak\"\r\n");
    const std::string pdf = work.file("report.pdf");
    CliRun r = run({"print", extract, "--pdf", pdf, "--copies", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(std::system(("pdftotext " + ShellQuote(pdf) + " " + ShellQuote(work.file("report.txt"))).c_str()), 0);
    std::string text = ReadFile(work.file("report.txt"));
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());  // the extraction loses some spaces
    auto count = [&text](const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("WebEmailExtraction" + extract), 1);
    EXPECT_EQ(count("GardenChair\nSpringvale\n"), 2);
    EXPECT_EQ(count("second\nline\nOak"), 2);
    // Each field by its heading (no header file: "Field 1", "Field 2"), and the page's number.
    EXPECT_EQ(count("Field1\n"), 4);
    EXPECT_EQ(count("Field2\n"), 4);
    EXPECT_EQ(count("page1of1"), 1);

    // Bad usage, and a file that cannot be read.
    EXPECT_EQ(run({"print", extract}).status, 2);
    EXPECT_EQ(run({"print", extract, "--pdf", pdf, "--copies", "0"}).status, 2);
    r = run({"print", "missing.txt", "--pdf", pdf});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrune-cli: missing.txt: No such file or directory\n");
    EXPECT_EQ(run({"print", extract, "--pdf", work.file("no/folder/x.pdf")}).status, 1);

    // "-": the same report on standard output, and no file named "-".
    const CliRun piped = run({"print", extract, "--pdf", "-", "--copies", "2"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_FALSE(FileExists(work.file("-")));
    WriteFile(work.file("piped.pdf"), piped.out);
    ASSERT_EQ(std::system(("pdftotext " + ShellQuote(work.file("piped.pdf")) + " " + ShellQuote(work.file("piped.txt"))).c_str()), 0);
    EXPECT_EQ(ReadFile(work.file("piped.txt")), ReadFile(work.file("report.txt")));
}

std::string MailFixture(const std::string& name)
{
    return std::string(KESTRUNE_MAIL_FIXTURES) + "/" + name;
}

TEST_F(Cli, MessagesAreDecodedAndTheirLabelIsSoughtInTheBody)
{
    // The same records as the loader gives the window (test_mail.cpp checks those texts).
    CliRun r = run({"parse", "--start-field", "name=", MailFixture("qp.eml"), MailFixture("postdata.eml")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Jane Doe\",\"12 Main St, Springfield\",\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\","
                     "\"Please deliver after 5pm, thanks, J.\",\"42,50\"\r\n"
                     "\"Jane Doe\",\"jane@example.com\",\"Springfield\"\r\n");
    EXPECT_TRUE(r.err.empty()) << r.err;

    // --whole, and no label: a message's body, never its headers.
    r = run({"parse", "--whole", MailFixture("label-in-header.eml")});
    EXPECT_EQ(r.out, "\"Jane Doe\",\"Opening hours\"\r\n");

    // --raw reads the bytes: the label is found in the attachment's name= parameter.
    r = run({"parse", "--raw", "--start-field", "name=", MailFixture("postdata.eml")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 15), "\"'POSTDATA.ATT'");

    // What cannot be decoded is said, and the rest still gives its record.
    r = run({"parse", MailFixture("bad-charset.eml")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\"René\",\"Paris\"\r\n");
    EXPECT_EQ(r.err, "kestrune-cli: " + MailFixture("bad-charset.eml") +
                         ": unknown charset \"x-klingon\": read as windows-1252\n");
}

TEST_F(Cli, MailboxesGiveOneRecordPerMessage)
{
    CliRun r = run({"parse", "--start-field", "item=", MailFixture("mboxo.mbox"), MailFixture("maildir"),
                    MailFixture("mboxrd.mbox")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"Chair\",\"1\"\r\n\"Table\",\"2\"\r\n\"Café Table\",\"3\"\r\n"
                     "\"First\",\"1\"\r\n\"Second\",\"2\"\r\n\"Third\",\"3\"\r\n"
                     "\"Lamp\",\"1\"\r\n\"Desk\",\"2\"\r\n");
    EXPECT_TRUE(r.err.empty()) << r.err;

    r = run({"parse", "--start-field", "item=", "--listing", "-"}, MailFixture("mboxrd.mbox"));
    EXPECT_EQ(r.out, "Item                Lamp\r\nQty                 1\r\n"
                     "Item                Desk\r\nQty                 2\r\n");

    r = run({"parse", "--start-field", "item=", "--export", "Export1.txt", MailFixture("maildir")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home.file("Export1.txt")), "\"First\",\"1\"\r\n\"Second\",\"2\"\r\n\"Third\",\"3\"\r\n");
}

TEST_F(Cli, FailuresInAMailboxNameTheMessage)
{
    // A small mailbox, read whole, and one over the size that is read message by message: the
    // same records and the same failures, the numbers running on across its batches.
    for (const int count : {7, 6000}) {
        SCOPED_TRACE(count);
        std::string mbox, want, wantErr;
        const std::string path = work.file("box" + std::to_string(count) + ".mbox");
        for (int i = 1; i <= count; ++i) {
            const bool noLabel = i % 1000 == 7 || i == 5;
            const bool badCharset = i == 2;
            mbox += "From forms@example.com Tue May 14 09:30:00 2024\nFrom: forms@example.com\nSubject: " +
                    std::to_string(i) + "\n";
            if (badCharset)
                mbox += "Content-Type: text/plain; charset=x-klingon\n";
            mbox += "\n" + std::string(count > 100 ? 3000 : 10, 'x') + "\n" + (noLabel ? "nothing\n" : "item=" + std::to_string(i) + "&b=From\n") +
                    "From the form\n\n";
            if (noLabel)
                wantErr += "kestrune-cli: " + path + ": message " + std::to_string(i) + ": the First Field Label \"item=\" was not found in this e-mail\n";
            else
                want += "\"" + std::to_string(i) + "\",\"FromFrom the form\"\r\n";
            if (badCharset)
                wantErr = "kestrune-cli: " + path + ": message 2: unknown charset \"x-klingon\": read as windows-1252\n" + wantErr;
        }
        WriteFile(path, mbox);
        const CliRun r = run({"parse", "--start-field", "item=", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out == want) << r.out.substr(0, 300);
        EXPECT_EQ(r.err, wantErr);
    }
}

TEST_F(Cli, TextThatIsNotUtf8IsReadAsWindows1252)
{
    const auto latin = input("latin.txt", "name=Ren\xe9&quote=\x93hi\x94");
    CliRun r = run({"parse", latin});
    EXPECT_EQ(r.out, "\"René\",\"\u201chi\u201d\"\r\n");
    // --raw keeps the file's bytes; only URL-encoded values are converted, by the parser.
    const auto lines = input("lines.txt", "name=Ren\xe9\nquote=\x93hi\x94\n");
    r = run({"parse", "--raw", "--end-tag", "", lines});
    EXPECT_EQ(r.out, "\"Ren\xe9\",\"\x93hi\x94\"\r\n");
}

TEST_F(Cli, BigTextsParsedAsTheyAreReadGiveWhatReadingWholeGives)
{
    // Big plain texts are parsed a block at a time; standard input is always read whole. Each text
    // is big enough to be streamed, in a shape that tests a step of loading.
    std::string url, lines, latin;
    for (int i = 0; url.size() < (std::size_t(5) << 20); ++i) {
        const std::string n = std::to_string(i);
        url += "item=Chair+" + n + "&note=%22quoted%22+" + n + (i % 997 == 5 ? "!\n" : "") + "&";
        lines += "item=Chair " + n + "\ncolor=\"red\"\n" + (i % 7 == 0 ? "and more\r\n" : "");
        latin += "name=Ren\xe9 " + n + "\r";  // windows-1252, lone CR line ends
    }
    const std::string signedLines = lines + "-- \nJohn=Smith\n";  // nothing after a signature
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"URL-encoded, with a transport's '!'", url, {"--end-tag", "&"}},
        {"lines, LF", lines, {"--end-tag", ""}},
        {"lines, a signature", signedLines, {"--end-tag", ""}},
        {"windows-1252, CR", latin, {"--end-tag", ""}},
        {"the listing", lines, {"--end-tag", "", "--listing"}},
        {"raw", latin, {"--end-tag", "", "--raw"}},
    };
    for (const Case& c : cases) {
        const auto file = input("big.txt", c.bytes);
        std::vector<std::string> args = {"parse", "--whole", "--no-date"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> fromStdin = args;
        args.push_back(file);
        fromStdin.push_back("-");
        const CliRun streamed = run(args);
        const CliRun whole = run(fromStdin, file);
        EXPECT_EQ(streamed.status, 0) << c.name << ": " << streamed.err;
        EXPECT_EQ(streamed.err, "") << c.name;
        EXPECT_GT(streamed.out.size(), std::size_t(1) << 20) << c.name;
        EXPECT_TRUE(streamed.out == whole.out) << c.name;
    }
    // A big text without a single LabelEnd fails as a small one does, with nothing written.
    const auto plain = input("plain.txt", std::string(std::size_t(5) << 20, 'x'));
    const CliRun r = run({"parse", "--whole", plain});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrune-cli: " + plain + ": nothing to parse\n");
}

TEST_F(Cli, UnreadableFileIsReported)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const auto locked = input("locked.eml", kUrlResponse);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const CliRun r = run({"parse", locked});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrune-cli: " + locked + ": Permission denied\n");
}

// A mixed mailbox as a mail program keeps it: an order form's URL-encoded responses, a contact
// form's lines (one in base64, one with a form script's footer), a newsletter and a reply.
std::string MixedMailbox()
{
    auto message = [](const std::string& from, const std::string& subject, const std::string& headers,
                      const std::string& body) {
        return "From " + from + " Thu Dec 17 10:00:00 2026\nFrom: " + from + "\nTo: shop@example.com\nSubject: " +
               subject + "\nDate: Thu, 17 Dec 2026 10:00:00 +0000\nMessage-ID: <" + subject.substr(0, 3) +
               std::to_string(body.size()) + "@example.com>\nMIME-Version: 1.0\n" + headers + "\n" + body + "\n\n";
    };
    const std::string plain = "Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: 7bit\n";
    return message("ann@example.com", "New Order", plain, "name=Ann&item=Chair&size=L") +
           message("news@example.com", "Winter sale", "Content-Type: text/html; charset=\"utf-8\"\n"
                   "Content-Transfer-Encoding: quoted-printable\n", "<p>Dear customer: our offers =3D great</p>") +
           message("cy@example.com", "Contact us", plain,
                   "Name: Cy\nEmail: cy@example.com\nMessage: a table at\n19:30 please\n-----\nSent by FormMail\nVisit: x") +
           message("bob@example.com", "Order", plain, "item=Table&name=Bob&gift=yes") +
           message("dee@example.com", "Thanks", plain, "Thanks for the chair!") +
           message("eve@example.com", "Contact us", "Content-Type: text/plain; charset=\"utf-8\"\n"
                   "Content-Transfer-Encoding: base64\n", "TmFtZTogRXZlCk1lc3NhZ2U6IGhlbGxvCg==");
}

TEST_F(Cli, RouteSendsEachFormsResponsesToItsOwnFile)
{
    WriteFile(home.file("kestrune.ini"),
              "[SingleParse]\nEndTag=&\nLabelEnd==\n\n"
              "[Form Orders]\nSubject=order\nExport=Orders.txt\nField1=name\nField2=item\nField3=size\nHeading1=Customer\n\n"
              "[Form Contact]\nEndTag=\nLabelEnd=:\nStartField=Name:\nEndMarker=-----\nExport=Contact.txt\n"
              "Field1=Name\nField2=Email\nField3=Message\n\n"
              "[Form Broken]\nField1=a\nField3=b\n");
    const auto mbox = input("mixed.mbox", MixedMailbox());
    const CliRun r = run({"parse", "--route", "--summary", mbox});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrune-cli: form \"Broken\": Field2: missing: the fields must be numbered from 1 without a gap; "
                     "the form is not used\n"
                     "kestrune-cli: " + mbox + ": message 4: form \"Orders\": new field \"gift\" added\n"
                     "kestrune-cli: 4 exported, 0 skipped as duplicates, 0 failed, 2 not form responses "
                     "(Contact: 2, Orders: 2)\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Ann\",\"Chair\",\"L\"\r\n\"Bob\",\"Table\",\"\",\"yes\"\r\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt.hdr")), "Customer\r\nItem\r\nSize\r\nGift\r\n");
    EXPECT_EQ(ReadFile(home.file("Contact.txt")),
              "\"Cy\",\"cy@example.com\",\"a table at\r\n19:30 please\"\r\n\"Eve\",\"\",\"hello\"\r\n");
    EXPECT_EQ(ReadFile(home.file("Contact.txt.hdr")), "Name\r\nEmail\r\nMessage\r\n");
    EXPECT_NE(ReadFile(home.file("kestrune.ini")).find("Field4=gift"), std::string::npos);

    // Again: every response is already in its file; one form alone takes every message it is given.
    const CliRun again = run({"parse", "--route", "--summary", mbox});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.err.find("0 exported, 4 skipped as duplicates, 0 failed, 2 not form responses"), std::string::npos)
        << again.err;
    const CliRun one = run({"parse", "--form", "Contact", "--summary", mbox});
    EXPECT_EQ(one.status, 1);  // the orders and the newsletter are no contact responses
    EXPECT_EQ(run({"parse", "--form", "Nobody", mbox}).status, 2);
    EXPECT_EQ(run({"parse", "--route", "--export", "x.txt", mbox}).status, 2);
}

// watch --route takes the messages arriving in a folder by the forms, as parse --route takes them.
TEST_F(Cli, WatchRoutesByTheFormsAsParseDoes)
{
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\nEndTag=&\nLabelEnd==\n\n"
                                         "[Form Orders]\nSubject=order\nExport=Orders.txt\nField1=name\nField2=item\n");
    const std::string order = "From: ann@example.com\nSubject: New Order\nMessage-ID: <o1@example.com>\n"
                              "Content-Type: text/plain\n\nname=Ann&item=Chair\n";
    const std::string news = "From: news@example.com\nSubject: Winter sale\nContent-Type: text/plain\n\nOffers\n";
    input("order.eml", order);
    input("news.eml", news);
    ::mkdir(work.file("inbox").c_str(), 0755);
    const std::string errFile = work.file("watch.err");
    const pid_t pid = startWatch("--route " + ShellQuote(work.file("inbox")), errFile);
    ASSERT_GT(pid, 0);
    for (const char* name : {"news.eml", "order.eml"})
        ASSERT_EQ(::rename(work.file(name).c_str(), work.file(std::string("inbox/") + name).c_str()), 0);
    EXPECT_TRUE(waitForLines("Orders.txt", 1));
    ::usleep(300 * 1000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadFile(errFile), "kestrune-cli: 1 exported, 0 skipped as duplicates, 0 failed, 1 not a form response "
                                 "(Orders: 1)\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Ann\",\"Chair\"\r\n");
    EXPECT_EQ(ReadFile(home.file("Orders.txt.hdr")), "Name\r\nItem\r\n");
    // The same message through parse --route is already there.
    const CliRun parsed = run({"parse", "--route", "--summary", work.file("inbox/order.eml")});
    EXPECT_EQ(parsed.err, "kestrune-cli: 0 exported, 1 skipped as duplicates, 0 failed\n");

    // The target is named once: an export file, every message by the forms, or by one form.
    EXPECT_EQ(run({"watch", work.file("inbox")}).status, 2);
    EXPECT_EQ(run({"watch", "--route", "--export", "x.txt", work.file("inbox")}).status, 2);
    EXPECT_EQ(run({"watch", "--form", "Nobody", work.file("inbox")}).status, 2);
    EXPECT_EQ(run({"fetch", "--route", "--export", "x.txt", "Orders"}).status, 2);
}

// Inside an mbox every message is a message, whatever field its mail program wrote first: a
// script that sets Subject first with Python's email gets a header block that begins with it.
TEST_F(Cli, EveryMessageOfAnMboxIsAMessageWhateverItsFirstField)
{
    const std::string script = R"(
import mailbox, sys
from email.message import EmailMessage
box = mailbox.mbox(sys.argv[1])
values = {"Subject": "Order", "To": "shop@example.com", "Reply-To": "x@example.com"}
for first, name in (("Subject", "Ann"), ("To", "Bob"), ("Content-Type", "Cy"), ("Reply-To", "Di")):
    m = EmailMessage()
    if first in values:
        m[first] = values[first]
    m.set_content("name=" + name + "\n", charset="utf-8")
    for k, v in values.items():
        if k != first:
            m[k] = v
    box.add(m)
box.flush()
)";
    WriteFile(work.file("make.py"), script);
    ASSERT_EQ(kestrune::test::RunCommand("python3 " + ShellQuote(work.file("make.py")) + " " +
                                             ShellQuote(work.file("box.mbox")), work).status, 0);
    const CliRun parsed = run({"parse", "--end-tag", "", "box.mbox"});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "\"Ann\"\r\n\"Bob\"\r\n\"Cy\"\r\n\"Di\"\r\n");

    WriteFile(home.file("kestrune.ini"), "[SingleParse]\nEndTag=\n\n[Form Orders]\nSubject=Order\nField1=name\n");
    const CliRun routed = run({"parse", "--route", "--summary", "box.mbox"});
    EXPECT_EQ(routed.status, 0) << routed.err;
    EXPECT_NE(routed.err.find("4 exported, 0 skipped as duplicates, 0 failed"), std::string::npos) << routed.err;
    EXPECT_EQ(ReadFile(home.file("Orders.txt")), "\"Ann\"\r\n\"Bob\"\r\n\"Cy\"\r\n\"Di\"\r\n");
}

// Settings not in UTF-8 (a kestrune.ini saved as windows-1252, a shell's $'\xa7') are read as
// windows-1252, the way a response that is not UTF-8 is.
TEST_F(Cli, SettingsThatAreNotUtf8AreReadAsWindows1252)
{
    const struct {
        const char* what;
        std::string ini;  // [SingleParse] keys
        std::vector<std::string> options;
        std::string response, out;
    } cases[] = {
        {"EndTag given", "", {"--end-tag", "\xa7"}, "a=1\xc2\xa7" "b=2", "\"1\",\"2\"\r\n"},
        {"Filler given", "", {"--filler", "\xb7"}, "a=x\xc2\xb7y&b=2", "\"x y\",\"2\"\r\n"},
        {"LabelEnd given", "", {"--label-end", "\xa7"}, "a\xc2\xa7" "1&b\xc2\xa7" "2", "\"1\",\"2\"\r\n"},
        {"StartField in the file", "StartField=Pr\xe9nom=\r\n", {}, "Hello\r\n\r\nPr\xc3\xa9nom=Ann&ville=Paris",
         "\"Ann\",\"Paris\"\r\n"},
        {"EndTag in the file", "EndTag=\xa7\r\n", {}, "a=1\xc2\xa7" "b=2", "\"1\",\"2\"\r\n"},
        {"UTF-8 stays UTF-8", "EndTag=\xc2\xa7\r\n", {}, "a=1\xc2\xa7" "b=2", "\"1\",\"2\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(home.file("kestrune.ini"), "[SingleParse]\r\n" + c.ini);
        std::vector<std::string> args = {"parse"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input("r.txt", c.response));
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // A form's labels and the text it chooses messages by are read so too.
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\r\n\r\n[Form Inscription]\r\nSubject=Caf\xe9\r\n"
                                         "Field1=pr\xe9nom\r\nField2=ville\r\n");
    const auto mail = input("m.eml", "From: a@example.com\r\nSubject: =?UTF-8?Q?Caf=C3=A9?=\r\nContent-Type: text/plain; "
                                     "charset=utf-8\r\n\r\nville=Paris&pr%C3%A9nom=Ann\r\n");
    const CliRun routed = run({"parse", "--route", mail});
    EXPECT_EQ(routed.status, 0) << routed.err;
    EXPECT_EQ(ReadFile(home.file("Inscription.txt")), "\"Ann\",\"Paris\"\r\n");
}

// A form of one pair per line adds a field for a line of a new label, as a URL-encoded form does.
TEST_F(Cli, AOnePairPerLineFormAddsNewFields)
{
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\r\nEndTag=\r\n\r\n[Form F]\r\nField1=name\r\nField2=email\r\n");
    const CliRun r = run({"parse", "--form", "F", input("r.txt", "name=Ann\r\nemail=a@b.c\r\nphone=555\r\n")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("form \"F\": new field \"phone\" added"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(home.file("F.txt")), "\"Ann\",\"a@b.c\",\"555\"\r\n");
    EXPECT_EQ(ReadFile(home.file("F.txt.hdr")), "Name\r\nEmail\r\nPhone\r\n");
}

// A label that cannot be a column of the form's table is left out and said; the form goes on.
TEST_F(Cli, ALabelThatIsAColumnOfTheTableIsLeftOut)
{
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\r\n[Form Orders]\r\nStartField=name=\r\nDatabase=shop.db\r\nField1=name\r\n");
    const CliRun r = run({"parse", "--route", "--summary", input("r1.txt", "name=Ann&subject=hi&city=Paris"),
                          input("r2.txt", "name=Bob&city=Rome")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("form \"Orders\": a new label is left out, not made a field: \"subject\": its heading "
                         "\"Subject\" is a column the database table has of its own"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("2 exported, 0 skipped as duplicates, 0 failed"), std::string::npos) << r.err;
    const CliRun table = run({"table", "--form", "Orders", "--csv"});
    EXPECT_EQ(table.out.substr(0, table.out.find("\r\n")), "Name,City,received,sender,subject,message_id,exported_at,response_id");
    EXPECT_NE(table.out.find("\r\nBob,Rome,"), std::string::npos) << table.out;
}

TEST_F(Cli, FormsLearnMakesAFormFromAResponse)
{
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\nEndTag=&\nLabelEnd==\n");
    const auto reply = input("survey.eml", "From: x@example.com\nSubject: Survey 12\nContent-Type: text/plain\n\n"
                                           "rating=5&colour=red&colour=blue&why=just+because\n");
    const CliRun learned = run({"forms", "learn", "Survey", reply, "--subject", "Survey"});
    EXPECT_EQ(learned.status, 0) << learned.err;
    EXPECT_EQ(learned.out, "form \"Survey\" saved: 3 fields (rating, colour, why), export file Survey.txt, taking "
                           "messages whose subject holds \"Survey\"\n");
    EXPECT_EQ(run({"forms"}).out, "Survey\tSurvey.txt\tsubject holds \"Survey\"\tRating, Colour, Why\n");
    EXPECT_EQ(run({"forms", "learn", "Survey", reply}).status, 1);  // there is one already
    const CliRun routed = run({"parse", "--route", reply});
    EXPECT_EQ(routed.status, 0) << routed.err;
    EXPECT_EQ(ReadFile(home.file("Survey.txt")), "\"5\",\"red ; blue\",\"just because\"\r\n");
    EXPECT_EQ(run({"forms", "learn", "Bad", reply, "--export", "../x.txt"}).status, 2);
}

}  // namespace
