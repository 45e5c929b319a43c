// SPDX-License-Identifier: GPL-3.0-or-later
// What a user can throw at kestrune-cli, end to end: for each input the stated behaviour, no
// crash, no hang, and no existing file truncated or lost.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <random>

#include "test_support.h"

using kestrune::test::ReadFile;
using kestrune::test::ShellQuote;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Outcome = kestrune::test::CommandRun;

Outcome Cli(const TempDir& work, const std::string& home, const std::string& args)
{
    return kestrune::test::RunCommand("cd " + ShellQuote(work.path()) + " && KESTRUNE_HOME=" + ShellQuote(home) +
                                          " timeout 120 " + ShellQuote(KESTRUNE_CLI) + " " + args,
                                      work);
}

// A small file system of its own, or nothing where mounting is not allowed.
class Mount {
public:
    Mount(const std::string& at, const char* options)
    {
        ::mkdir(at.c_str(), 0755);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
        at_ = at;
    }
    ~Mount()
    {
        if (mounted_)
            ::umount(at_.c_str());
    }
    bool ok() const { return mounted_; }
    void remountReadOnly() { mounted_ = mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    bool remount(const char* options) { return mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, options) == 0; }

private:
    std::string at_;
    bool mounted_ = false;
};

struct Case {
    const char* name;
    std::function<void(const TempDir& work, const TempDir& home)> prepare;
    std::string args;  // {w} is replaced by the work folder
    std::function<void(const Outcome&, const TempDir& work, const TempDir& home)> check;
};

std::string Expand(std::string args, const TempDir& work)
{
    for (auto at = args.find("{w}"); at != std::string::npos; at = args.find("{w}"))
        args.replace(at, 3, work.path());
    return args;
}

const std::string kRecord = "\"Garden Chair\",\"New York\"\r\n";

// A response of 200 KB, more than a pipe holds, and its record.
const std::string kBigValue(200000, 'v');
const std::string kBigRecord = "\"" + kBigValue + "\"\r\n";

// A named pipe "fifo" in the work folder, fed the big response by a writer in the background.
void FeedFifo(const TempDir& w, const TempDir&)
{
    WriteFile(w.file("big.eml"), "big=" + kBigValue);
    ASSERT_EQ(::mkfifo(w.file("fifo").c_str(), 0600), 0);
    const std::string cmd = "cd " + ShellQuote(w.path()) + " && (timeout 60 cat big.eml > fifo &)";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// The names in the folder, sorted.
std::vector<std::string> FolderEntries(const TempDir& w)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(w.path().c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

}  // namespace

TEST(BadInput, TheProgramKeepsItsWord)
{
    const Case cases[] = {
        {"binary file",
         [](const TempDir& w, const TempDir&) {
             std::mt19937 rng(3);
             std::string bytes(1 << 20, '\0');
             for (char& c : bytes)
                 c = static_cast<char>(rng());
             WriteFile(w.file("in"), bytes);
         },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_TRUE(o.status == 0 || o.status == 1) << o.err;
             EXPECT_EQ(o.out.find('\0'), std::string::npos);
         }},
        {"NUL bytes dropped, text that is not UTF-8 read as windows-1252",
         [](const TempDir& w, const TempDir&) { WriteFile(w.file("in"), std::string("a=x\0y\xff\xfe&b=Ren\xe9", 14)); },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, "\"xy\xC3\xBF\xC3\xBE\",\"Ren\xC3\xA9\"\r\n");
         }},
        {"URL-encoded values that are not UTF-8 read as windows-1252 with --raw too",
         [](const TempDir& w, const TempDir&) { WriteFile(w.file("in"), std::string("a=x\0y\xff\xfe&b=Ren\xe9", 14)); },
         "parse --raw in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, "\"xy\xc3\xbf\xc3\xbe\",\"Ren\xc3\xa9\"\r\n");
         }},
        {"Latin-1 stays bytes in line mode with --raw",
         [](const TempDir& w, const TempDir&) { WriteFile(w.file("in"), "a=x\xff\nb=Ren\xe9\n"); },
         "parse --raw --end-tag '' in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, "\"x\xff\",\"Ren\xe9\"\r\n");
         }},
        {"CR-only line ends parse in line mode",
         [](const TempDir& w, const TempDir&) { WriteFile(w.file("in"), "a=1\rb=2\rb=3\r"); },
         "parse --end-tag '' in",
         [](const Outcome& o, const TempDir&, const TempDir&) { EXPECT_EQ(o.out, "\"1\",\"2 ; 3\"\r\n"); }},
        {"extract file with a lone opening quote, as a table",
         [](const TempDir& w, const TempDir&) { WriteFile(w.file("x.txt"), "\"a\",\"b\"\r\n\"c\",\"\r\n"); },
         "table x.txt",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_NE(o.err.find("lone opening quote"), std::string::npos) << o.err;
         }},
        {"extract file with a lone opening quote, printed",
         [](const TempDir& w, const TempDir&) {
             WriteFile(w.file("x.txt"), "\"a\",\"b\"\r\n\"c\",\"\r\n");
             WriteFile(w.file("x.pdf"), "old report");
         },
         "print x.txt --pdf x.pdf",
         [](const Outcome& o, const TempDir& w, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(ReadFile(w.file("x.pdf")), "old report");  // never replaced by half a report
             EXPECT_FALSE(kestrune::test::FileExists(w.file("x.pdf.partial")));
         }},
        // The PDF goes to a file of its own, renamed only over a regular file or a free name.
        {"PDF name that is a symbolic link",
         [](const TempDir& w, const TempDir&) {
             WriteFile(w.file("x.txt"), "\"a\",\"b\"\r\n");
             WriteFile(w.file("victim"), "precious");
             ASSERT_EQ(::symlink("victim", w.file("x.pdf").c_str()), 0);
         },
         "print x.txt --pdf x.pdf",
         [](const Outcome& o, const TempDir& w, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(o.err, "kestrune-cli: x.pdf: a symbolic link; it is not replaced\n");
             EXPECT_EQ(ReadFile(w.file("victim")), "precious");
             struct stat st {};
             EXPECT_TRUE(::lstat(w.file("x.pdf").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
             EXPECT_EQ(FolderEntries(w), (std::vector<std::string>{"command.err", "command.out", "in", "victim", "x.pdf", "x.txt"}));
         }},
        {"PDF name that is a named pipe",
         [](const TempDir& w, const TempDir&) {
             WriteFile(w.file("x.txt"), "\"a\",\"b\"\r\n");
             ASSERT_EQ(::mkfifo(w.file("x.pdf").c_str(), 0600), 0);
         },
         "print x.txt --pdf x.pdf",
         [](const Outcome& o, const TempDir& w, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             struct stat st {};
             EXPECT_TRUE(::lstat(w.file("x.pdf").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
         }},
        {"a link where the old program wrote its partial PDF",
         [](const TempDir& w, const TempDir&) {
             WriteFile(w.file("x.txt"), "\"a\",\"b\"\r\n");
             WriteFile(w.file("victim"), "precious");
             ASSERT_EQ(::symlink("victim", w.file("x.pdf.partial").c_str()), 0);
         },
         "print x.txt --pdf x.pdf",
         [](const Outcome& o, const TempDir& w, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(ReadFile(w.file("victim")), "precious");
             EXPECT_EQ(ReadFile(w.file("x.pdf")).rfind("%PDF", 0), 0u);
             EXPECT_EQ(FolderEntries(w), (std::vector<std::string>{"command.err", "command.out", "in", "victim", "x.pdf", "x.pdf.partial", "x.txt"}));
         }},
        {"header file of 10,000 lines",
         [](const TempDir& w, const TempDir&) {
             std::string header;
             for (int i = 0; i < 10000; ++i)
                 header += "Heading " + std::to_string(i + 1) + "\r\n";
             WriteFile(w.file("x.hdr"), header);
             std::string row;
             for (int i = 0; i < 120; ++i)
                 row += std::string(i ? "," : "") + "\"v" + std::to_string(i) + "\"";
             WriteFile(w.file("x.txt"), row + "\r\n");
         },
         "table --json x.txt",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             const std::string headings = o.out.substr(0, o.out.find('\n'));
             EXPECT_NE(headings.find("\"Heading 100\",\"Field 101\""), std::string::npos) << headings;
             EXPECT_EQ(headings.find("Heading 101"), std::string::npos);
         }},
        {"configuration file that is a folder",
         [](const TempDir&, const TempDir& h) { ::mkdir(h.file("kestrune.ini").c_str(), 0755); },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, kRecord);  // the defaults: URL-encoded
         }},
        {"export name leading out of the program folder",
         nullptr,
         "parse --export ../escape.txt in",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 2);
             EXPECT_FALSE(kestrune::test::FileExists(h.path() + "../escape.txt"));
         }},
        // Read ahead among other files, a pipe is read once, whole, in its turn.
        {"named pipe after other files",
         FeedFifo,
         "parse in in in in in in in in in fifo in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, Repeat(kRecord, 9) + kBigRecord + kRecord);
         }},
        {"standard input from a pipe, named after other files",
         FeedFifo,
         "parse in in in in in in in in in /dev/stdin in < fifo",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, Repeat(kRecord, 9) + kBigRecord + kRecord);
         }},
        // A device has no end to read to: it is refused, and the inputs around it are read.
        {"character device named as input",
         nullptr,
         "parse in /dev/zero in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(o.out, kRecord + kRecord);
             EXPECT_EQ(o.err, "kestrune-cli: /dev/zero: unreadable: not a regular file\n");
         }},
        {"export name that is an index's",
         nullptr,
         "parse --export Orders.idx in",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 2);
             EXPECT_NE(o.err.find("export file name ends in .idx"), std::string::npos) << o.err;
             EXPECT_FALSE(kestrune::test::FileExists(h.file("Orders.idx")));
         }},
        {"export name that is a header file's",
         nullptr,
         "parse --export Orders.txt.hdr in",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 2);
             EXPECT_NE(o.err.find("export file name ends in .hdr"), std::string::npos) << o.err;
             EXPECT_FALSE(kestrune::test::FileExists(h.file("Orders.txt.hdr")));
         }},
        // Files that are no regular files are refused without waiting, where a file is read whole;
        // a configuration that is there but not read is said, and nothing is parsed with the
        // defaults in its place.
        {"configuration file that is a named pipe",
         [](const TempDir&, const TempDir& h) { ASSERT_EQ(::mkfifo(h.file("kestrune.ini").c_str(), 0600), 0); },
         "parse --end-tag '' in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_EQ(o.out, "");
             EXPECT_NE(o.err.find("kestrune.ini: the configuration file is not read, it is not a regular file; nothing "
                                  "is done until"),
                       std::string::npos)
                 << o.err;
         }},
        {"configuration file linked to /dev/zero",
         [](const TempDir&, const TempDir& h) { ASSERT_EQ(::symlink("/dev/zero", h.file("kestrune.ini").c_str()), 0); },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_EQ(o.out, "");
             EXPECT_NE(o.err.find("it is not a regular file"), std::string::npos) << o.err;
         }},
        {"configuration file of 2 MB of blank lines",
         [](const TempDir&, const TempDir& h) {
             WriteFile(h.file("kestrune.ini"), "[SingleParse]\r\nLabelEnd=:\r\n" + Repeat("\r\n", 1 << 20));
         },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_EQ(o.out, "");  // not parsed with "=" in place of the file's ":"
             EXPECT_NE(o.err.find("it is larger than 1 MB"), std::string::npos) << o.err;
         }},
        {"configuration file that cannot be read",
         [](const TempDir&, const TempDir& h) {
             ASSERT_EQ(::symlink(h.file("kestrune.ini").c_str(), h.file("kestrune.ini").c_str()), 0);
         },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_EQ(o.out, "");
             EXPECT_NE(o.err.find("is not read, reading it fails: Too many levels of symbolic links"), std::string::npos)
                 << o.err;
         }},
        {"a form named in a configuration file that cannot be read",
         [](const TempDir&, const TempDir& h) { WriteFile(h.file("kestrune.ini"), "[Form A]\r\n" + Repeat(";\r\n", 1 << 20)); },
         "parse --form A in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_NE(o.err.find("is not read, it is larger than 1 MB; nothing is done"), std::string::npos) << o.err;
         }},
        {"forms of a configuration file that cannot be read",
         [](const TempDir&, const TempDir& h) { WriteFile(h.file("kestrune.ini"), "[Form A]\r\n" + Repeat(";\r\n", 1 << 20)); },
         "forms",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_NE(o.err.find("it is larger than 1 MB"), std::string::npos) << o.err;
         }},
        {"forms learn into a configuration file that cannot be read",
         [](const TempDir& w, const TempDir& h) {
             WriteFile(h.file("kestrune.ini"), "[Form A]\r\n" + Repeat(";\r\n", 1 << 20));
             WriteFile(w.file("r.txt"), "name=Ann&city=Paris");
         },
         "forms learn B r.txt",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_NE(o.err.find("it is larger than 1 MB"), std::string::npos) << o.err;
             EXPECT_EQ(kestrune::test::ReadFile(h.file("kestrune.ini")).size(), 10 + 3 * (std::size_t(1) << 20));
         }},
        {"forms learn with another form's export file",
         [](const TempDir& w, const TempDir& h) {
             WriteFile(h.file("kestrune.ini"), "[Form A]\r\nField1=name\r\n");
             WriteFile(w.file("r.txt"), "name=Ann&city=Paris");
         },
         "forms learn B r.txt --export A.txt",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 1) << o.err;
             EXPECT_NE(o.err.find("form \"B\": its export file \"A.txt\" is of form \"A\" already"), std::string::npos)
                 << o.err;
             EXPECT_EQ(kestrune::test::ReadFile(h.file("kestrune.ini")), "[Form A]\r\nField1=name\r\n");
         }},
        {"header file that is a named pipe",
         [](const TempDir& w, const TempDir&) {
             WriteFile(w.file("x.txt"), "\"a\",\"b\"\r\n");
             ASSERT_EQ(::mkfifo(w.file("x.hdr").c_str(), 0600), 0);
         },
         "table --json x.txt",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_NE(o.out.find("\"Field 1\",\"Field 2\""), std::string::npos) << o.out;
             EXPECT_NE(o.err.find("x.hdr: not a regular file"), std::string::npos) << o.err;
         }},
        {"/dev/zero printed",
         nullptr,
         "print /dev/zero --pdf out.pdf",
         [](const Outcome& o, const TempDir& w, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(o.err, "kestrune-cli: /dev/zero: not a regular file\n");
             EXPECT_FALSE(kestrune::test::FileExists(w.file("out.pdf")));
         }},
        // A configuration file as a Windows editor saves it, or as an old Macintosh one does.
        {"configuration file with a byte order mark",
         [](const TempDir&, const TempDir& h) { WriteFile(h.file("kestrune.ini"), "\xEF\xBB\xBF[SingleParse]\r\nEndTag=;\r\n"); },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, "\"Garden+Chair&city=New%20York\"\r\n");  // one pair: EndTag ";" was read
         }},
        {"configuration file with CR-only line ends",
         [](const TempDir&, const TempDir& h) { WriteFile(h.file("kestrune.ini"), "[Settings]\rDefaultDir=/x\r[SingleParse]\rEndTag=;\r"); },
         "parse in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 0) << o.err;
             EXPECT_EQ(o.out, "\"Garden+Chair&city=New%20York\"\r\n");  // one pair: EndTag ";" was read
         }},
        // A name can never forge a line of its own on standard error.
        {"file name with a line break",
         nullptr,
         "parse \"$(printf 'gone\\nkestrune-cli: in: forged\\033[1m')\"",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(o.err, "kestrune-cli: gone\\nkestrune-cli: in: forged\\x1b[1m: unreadable: No such file or directory\n");
         }},
        // Export names that would damage the configuration or forge lines are refused.
        {"the configuration file as export file",
         [](const TempDir&, const TempDir& h) { WriteFile(h.file("kestrune.ini"), "[Settings]\r\n"); },
         "parse --export kestrune.ini in",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 2);
             EXPECT_EQ(ReadFile(h.file("kestrune.ini")), "[Settings]\r\n");
         }},
        {"export name with a line break",
         nullptr,
         "parse --export \"$(printf 'a\\nb.txt')\" in",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 2);
             EXPECT_NE(o.err.find("configuration file: a\\nb.txt\n"), std::string::npos) << o.err;
             EXPECT_FALSE(kestrune::test::FileExists(h.file("a\nb.txt")));
         }},
        // Settings under which no field can be found fail, and append nothing.
        {"LabelEnd equal to EndTag",
         nullptr,
         "parse --label-end '&' --export Export1.txt in",
         [](const Outcome& o, const TempDir&, const TempDir& h) {
             EXPECT_EQ(o.status, 1);
             EXPECT_NE(o.err.find("no field can be found"), std::string::npos) << o.err;
             EXPECT_FALSE(kestrune::test::FileExists(h.file("Export1.txt")));
         }},
        {"LabelEnd equal to the Filler of URL-encoded text",
         nullptr,
         "parse --filler = in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(o.out, "");
             EXPECT_NE(o.err.find("no field can be found"), std::string::npos) << o.err;
         }},
        {"a folder and a missing file given as FILE",
         nullptr,
         "parse {w} missing in",
         [](const Outcome& o, const TempDir&, const TempDir&) {
             EXPECT_EQ(o.status, 1);
             EXPECT_EQ(o.out, kRecord);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work, home;
        WriteFile(work.file("in"), "item=Garden+Chair&city=New%20York");
        if (c.prepare)
            c.prepare(work, home);
        const Outcome o = Cli(work, home.path(), Expand(c.args, work));
        EXPECT_NE(o.status, -1) << "crashed or hung";
        c.check(o, work, home);
    }
}

TEST(BadInput, HugeEmail)
{
    if (kSanitized)
        GTEST_SKIP() << "too slow under the sanitizers";
    TempDir work, home;
    // 500 MB: one response line of 500 MB, then a signature.
    {
        std::string block;
        for (int i = 0; block.size() < (1u << 20); ++i)
            block += "f" + std::to_string(i % 7) + "=v+" + std::to_string(i) + "&";
        std::FILE* f = std::fopen(work.file("big.eml").c_str(), "wb");
        ASSERT_TRUE(f);
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        std::fputs("end=1\r\n", f);
        std::fclose(f);
    }
    const std::string cmd = "cd " + ShellQuote(work.path()) + " && KESTRUNE_HOME=" + ShellQuote(home.path()) + " timeout 300 " +
                            ShellQuote(KESTRUNE_CLI) + " parse --whole big.eml | tail -c 20 > tail.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(work.file("tail.txt")).substr(ReadFile(work.file("tail.txt")).size() - 5), "\"1\"\r\n");
}

TEST(BadInput, MemoryRunningOutFailsOneInputOnly)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    // 150 MB read whole fit under 400 MB; parsing it does not.
    TempDir work, home;
    WriteFile(work.file("in"), "item=Garden+Chair&city=New%20York");
    WriteFile(work.file("huge"), "a=" + std::string(std::size_t(150) << 20, 'x'));
    struct LimitCase {
        const char* args;
        std::string out;
    };
    const LimitCase cases[] = {
        {"parse in huge in", kRecord + kRecord},
        {"parse --listing in huge in", Repeat("Item                Garden Chair\r\nCity                New York\r\n", 2)},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = kestrune::test::RunCommand("cd " + ShellQuote(work.path()) + " && ulimit -v 400000 && KESTRUNE_HOME=" +
                                                         ShellQuote(home.path()) + " " + ShellQuote(KESTRUNE_CLI) + " " + c.args,
                                                     work);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.err, "kestrune-cli: huge: unreadable: Cannot allocate memory\n");
        EXPECT_EQ(o.out, c.out);
    }
}

// The summary of a record of half a million fields (2 MB) fits where the table does: a column's
// tally must not cost a kilobyte each.
TEST(BadInput, TheSummaryOfAVeryWideRecordFitsInMemoryOfItsFile)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    TempDir work, home;
    std::string record;
    for (int i = 0; i < 500000; ++i)
        record += i == 0 ? "\"a\"" : ",\"a\"";
    WriteFile(work.file("wide.txt"), record + "\r\n");
    const Outcome o = kestrune::test::RunCommand("cd " + ShellQuote(work.path()) + " && ulimit -v 400000 && KESTRUNE_HOME=" +
                                                     ShellQuote(home.path()) + " " + ShellQuote(KESTRUNE_CLI) +
                                                     " table --summary wide.txt",
                                                 work);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("{\"responses\": 1, \"per_day\": []}\n{\"column\": \"Field 1\"", 0), 0u);
    EXPECT_NE(o.out.find("{\"column\": \"Field 500000\", \"filled\": 1, \"distinct\": 1, \"top\": [[\"a\", 1]]}\n"),
              std::string::npos);
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 500001);
}

TEST(BadInput, FullAndReadOnlyFileSystems)
{
    TempDir work;
    WriteFile(work.file("in"), "item=" + std::string(3000, 'x'));
    const std::string home = work.file("home");
    Mount small(home, "size=64k");
    if (!small.ok())
        GTEST_SKIP() << "no permission to mount a file system here";

    // Full: exports fail with the system's word; the lines already there stay whole.
    WriteFile(home + "/Export1.txt", kRecord);
    int failures = 0;
    for (int i = 0; i < 40; ++i)
        failures += Cli(work, home + "/", "parse --allow-duplicates --export Export1.txt in").status == 1;
    EXPECT_GT(failures, 0);
    const std::string kept = ReadFile(home + "/Export1.txt");
    EXPECT_EQ(kept.rfind(kRecord, 0), 0u);
    const std::string line = "\"" + std::string(3000, 'x') + "\"\r\n";
    EXPECT_EQ((kept.size() - kRecord.size()) % line.size(), 0u) << "a torn line was left behind";

    // Read-only: nothing can be written and nothing is lost.
    small.remountReadOnly();
    const Outcome o = Cli(work, home + "/", "parse --allow-duplicates --export Export1.txt in");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Read-only file system"), std::string::npos) << o.err;
    EXPECT_EQ(ReadFile(home + "/Export1.txt"), kept);
}

// Killed at any moment (SIGKILL, the OOM killer, a power cut) and run again to the end, an
// export of many messages has each response in the file exactly once, and the index agrees.
TEST(BadInput, KilledAnywhereTheRerunExportsEachResponseOnce)
{
    TempDir work, home;
    constexpr int kMessages = 3000;
    std::vector<std::string> argv0 = {KESTRUNE_CLI, "parse", "--start-field", "item=", "--export", "Orders.txt"};
    for (int i = 0; i < kMessages; ++i) {
        const std::string name = work.file("m" + std::to_string(i) + ".eml");
        WriteFile(name, "Message-ID: <m" + std::to_string(i) + "@x>\n\nitem=" + std::to_string(i) + "&qty=1\n");
        argv0.push_back(name);
    }
    std::vector<char*> argv;
    for (std::string& a : argv0)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string homeVar = "KESTRUNE_HOME=" + home.path();
    char* const envp[] = {const_cast<char*>(homeVar.c_str()), nullptr};
    std::mt19937 random(20261218);
    const auto run = [&](bool kill) {
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp), 0);
        if (kill) {
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 250000)(random));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    };
    for (int round = 0; round < 20; ++round)
        run(true);
    run(false);
    const std::string all = ReadFile(home.file("Orders.txt"));
    std::vector<int> seen(kMessages, 0);
    std::size_t records = 0;
    for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string record = all.substr(at, end - at);
        ASSERT_EQ(record.rfind("\"", 0), 0u) << "a torn line: " << record;
        ++seen[static_cast<std::size_t>(std::stoi(record.substr(1)))];
        ++records;
    }
    EXPECT_EQ(records, std::size_t(kMessages));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kMessages) << "a response missing or twice";
    // Every entry the index counts names a record in the file: a further run exports nothing.
    const Outcome again = Cli(work, home.path(), "parse --start-field item= --export Orders.txt m0.eml m2999.eml");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(home.file("Orders.txt")).size(), all.size());
}

// A file system that fills during an export, and is given room again: every failure is said, the
// index never counts a record the file lacks, and the rerun has each response in the file once.
TEST(BadInput, AFullDiskLosesNoResponseAndDoublesNone)
{
    TempDir work;
    const std::string home = work.file("home");
    Mount small(home, "size=2m");
    if (!small.ok())
        GTEST_SKIP() << "no permission to mount a file system here";
    constexpr int kMessages = 400;
    std::string args = "parse --start-field item= --export Orders.txt";
    for (int i = 0; i < kMessages; ++i) {
        const std::string name = "m" + std::to_string(i) + ".eml";
        // About 6 KB a record: 400 of them overfill 2 MB.
        WriteFile(work.file(name), "Message-ID: <m" + std::to_string(i) + "@x>\n\nitem=" + std::to_string(i) +
                                       "&note=" + std::string(6000, 'x') + "\n");
        args += " " + name;
    }
    const Outcome full = Cli(work, home + "/", args);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find(": not exported: "), std::string::npos) << full.err.substr(0, 300);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err.substr(0, 300);

    ASSERT_TRUE(small.remount("size=8m"));
    const Outcome again = Cli(work, home + "/", args);
    EXPECT_EQ(again.status, 0) << again.err.substr(0, 300);
    const std::string all = ReadFile(home + "/Orders.txt");
    std::vector<int> seen(kMessages, 0);
    std::size_t records = 0;
    for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
        ++seen[static_cast<std::size_t>(std::stoi(all.substr(at + 1)))];
        ++records;
    }
    EXPECT_EQ(records, std::size_t(kMessages));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kMessages) << "a response missing or twice";
}

TEST(BadInput, SignalDuringAnExportLeavesNoTornLine)
{
    // A record of 16 MB takes one long write; the signal comes once the file has begun to grow.
    struct SignalCase {
        const char* name;
        int sig;
    };
    const SignalCase cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    TempDir work, home;
    const std::string value(std::size_t(16) << 20, 'x');
    WriteFile(work.file("in"), "v=" + value);
    const std::string line = "\"" + value + "\"\r\n";
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fast machine may finish the write before the signal can be sent: that run says
        // nothing, and is tried again.
        bool signalled = false;
        for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
            const std::string exportFile = home.file("Export1.txt");
            WriteFile(exportFile, kRecord);
            const std::string homeVar = "KESTRUNE_HOME=" + home.path();
            const std::string cli = KESTRUNE_CLI, in = work.file("in");
            const char* const argv[] = {cli.c_str(), "parse", "--allow-duplicates", "--export", "Export1.txt", in.c_str(),
                                        nullptr};
            const char* const envp[] = {homeVar.c_str(), nullptr};
            pid_t pid = 0;
            ASSERT_EQ(::posix_spawn(&pid, cli.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                                    const_cast<char* const*>(envp)),
                      0);
            struct stat st {};
            int status = 0;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (!signalled && ::stat(exportFile.c_str(), &st) == 0 &&
                    st.st_size > static_cast<off_t>(kRecord.size())) {
                    ::kill(pid, c.sig);
                    signalled = true;
                }
                ::usleep(20);
            }
            const std::string kept = ReadFile(exportFile);
            EXPECT_TRUE(kept == kRecord || kept == kRecord + line) << "the file holds " << kept.size() << " bytes";
        }
        EXPECT_TRUE(signalled) << "the export was over before the signal, five times";
    }
}

TEST(BadInput, SignalDuringAPrintLeavesNoFileBehind)
{
    // The signal comes once the PDF's file has been made; a long extract file keeps the print busy.
    struct SignalCase {
        const char* name;
        int sig;
    };
    const SignalCase cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    TempDir work;
    WriteFile(work.file("x.txt"), Repeat("\"" + std::string(60, 'a') + "\",\"b\"\r\n", 20000));
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(work.file("x.pdf"), "old report");
        const std::string cli = KESTRUNE_CLI, in = work.file("x.txt"), out = work.file("x.pdf");
        const char* const argv[] = {cli.c_str(), "print", in.c_str(), "--pdf", out.c_str(), nullptr};
        const char* const envp[] = {"QT_QPA_PLATFORM=offscreen", nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, cli.c_str(), nullptr, nullptr, const_cast<char* const*>(argv),
                                const_cast<char* const*>(envp)),
                  0);
        int status = 0;
        bool signalled = false;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (!signalled && FolderEntries(work).size() > 2) {
                ::kill(pid, c.sig);
                signalled = true;
            }
            ::usleep(100);
        }
        EXPECT_TRUE(signalled) << "the print was over before the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig);
        EXPECT_EQ(FolderEntries(work), (std::vector<std::string>{"x.pdf", "x.txt"}));
        EXPECT_EQ(ReadFile(out), "old report");
    }
}

TEST(Load, TenProgramsExportingAtOnce)
{
    // Ten processes append 10,000 records each to one export file: every line whole, none lost.
    TempDir work, home;
    constexpr int kPrograms = 10;
    constexpr int kRecords = kSanitized ? 2000 : 10000;
    std::string script = "cd " + ShellQuote(work.path()) + " && export KESTRUNE_HOME=" + ShellQuote(home.path()) + " && (";
    std::vector<std::string> lines;
    for (int p = 0; p < kPrograms; ++p) {
        const std::string value = std::string(50 + 97 * p, static_cast<char>('a' + p));
        WriteFile(work.file("r" + std::to_string(p)), "v=" + value);
        lines.push_back("\"" + value + "\"");
        // The same file named kRecords times: one record each.
        std::string names;
        for (int i = 0; i < kRecords; ++i)
            names += " r" + std::to_string(p);
        WriteFile(work.file("args" + std::to_string(p)), names);
        script += " xargs -a args" + std::to_string(p) + " " + ShellQuote(KESTRUNE_CLI) + " parse --allow-duplicates --export shared.txt &";
    }
    script += " wait)";
    ASSERT_EQ(std::system(script.c_str()), 0);

    const std::string all = ReadFile(home.file("shared.txt"));
    std::vector<int> counts(kPrograms, 0);
    std::size_t from = 0;
    while (from < all.size()) {
        const std::size_t end = all.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << "the file ends inside a line";
        const std::string line = all.substr(from, end - from);
        const auto which = std::find(lines.begin(), lines.end(), line);
        ASSERT_NE(which, lines.end()) << "a torn or mixed line at byte " << from;
        ++counts[static_cast<std::size_t>(which - lines.begin())];
        from = end + 2;
    }
    for (int p = 0; p < kPrograms; ++p)
        EXPECT_EQ(counts[static_cast<std::size_t>(p)], kRecords) << "program " << p;
}
