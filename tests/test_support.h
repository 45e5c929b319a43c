// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Temporary folders and small file helpers for the tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }  // ends in "/"
    std::string file(std::string_view name) const { return path_ + std::string(name); }

private:
    std::string path_;
};

// Sets an environment variable for its lifetime and puts the old value (or its absence) back,
// however the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);

// The argument in single quotes, for a shell command line.
std::string ShellQuote(const std::string& arg);

struct CommandRun {
    int status = -1;  // the exit status; -1 for a crash, a hang under timeout, or no program
    std::string out, err;
};

// Runs a shell command line with its standard output and error caught in files in dir.
CommandRun RunCommand(const std::string& commandLine, const TempDir& dir);

// One e-mail of each outcome, as a form script sends it, under the settings StartField "item",
// EndTag "&". Every path that takes messages (parse, parse --export, watch, fetch, Parse All,
// the window's watch) goes through this one table and must say the same of each message.
struct IntakeCase {
    std::string file;     // its file name; the cases sort in this order
    std::string message;  // the whole message
    std::string said;     // what a path says of it when exporting: "exported", "duplicate" or the failure
};
const std::vector<IntakeCase>& IntakeCases();
// "PATH: TEXT" of each failing case, as kestrune-cli says them on standard error, in order.
std::string IntakeFailures(const std::string& folder);

}  // namespace kestrune::test
