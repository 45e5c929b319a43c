// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"

#ifdef KESTRUNE_TEST_QT_ENV
#include <QByteArray>
#include <QtGlobal>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace kestrune::test {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrune-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Give back permissions a test took away, so everything can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string ShellQuote(const std::string& arg)
{
    std::string q = "'";
    for (const char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

namespace {

#ifdef KESTRUNE_TEST_QT_ENV
// QtTest's watchdog thread reads the environment under Qt's lock while a test runs: a window
// test changes it under the same lock, or the two race inside the C library.
void SetEnv(const char* name, const std::string& value)
{
    qputenv(name, QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}
void UnsetEnv(const char* name)
{
    qunsetenv(name);
}
#else
void SetEnv(const char* name, const std::string& value)
{
    ::setenv(name, value.c_str(), 1);
}
void UnsetEnv(const char* name)
{
    ::unsetenv(name);
}
#endif

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    SetEnv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        SetEnv(name_.c_str(), *old_);
    else
        UnsetEnv(name_.c_str());
}

CommandRun RunCommand(const std::string& commandLine, const TempDir& dir)
{
    const std::string out = dir.file("command.out");
    const std::string err = dir.file("command.err");
    const int raw = std::system((commandLine + " >" + ShellQuote(out) + " 2>" + ShellQuote(err)).c_str());
    CommandRun r;
    // 124 and above: timeout's hang, the shell's "not found", or death by a signal.
    r.status = WIFEXITED(raw) && WEXITSTATUS(raw) < 124 ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

const std::vector<IntakeCase>& IntakeCases()
{
    static const std::vector<IntakeCase> cases = {
        {"1-order.eml",
         "Message-ID: <order@example.org>\nFrom: form@example.org\nSubject: Order\n\nitem=Chair&qty=1\n",
         "exported"},
        {"2-again.eml",  // the same message delivered twice
         "Message-ID: <order@example.org>\nFrom: form@example.org\nSubject: Order\n\nitem=Chair&qty=1\n",
         "duplicate"},
        {"3-letter.eml", "Message-ID: <letter@example.org>\nFrom: ann@example.org\nSubject: Hi\n\nHello, no form.\n",
         "the First Field Label \"item\" was not found in this e-mail"},
        {"4-prose.eml",
         "Message-ID: <prose@example.org>\nFrom: ann@example.org\nSubject: Later\n\nitems will follow by post\n",
         "nothing to parse"},
    };
    return cases;
}

std::string IntakeFailures(const std::string& folder)
{
    std::string said;
    for (const IntakeCase& c : IntakeCases()) {
        if (c.said != "exported" && c.said != "duplicate")
            said += "kestrune-cli: " + folder + c.file + ": " + c.said + "\n";
    }
    return said;
}

}  // namespace kestrune::test
