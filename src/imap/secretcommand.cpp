// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/secretcommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/uniquefd.h"

extern char** environ;

namespace kestrune {
namespace {

Status Invalid(std::string message)
{
    return Status::Failure(StatusKind::Invalid, std::move(message));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A program, once started: stopped with all it started (its own process group) unless it
// has ended and been waited for.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for its end; the status waitpid gave, or -1.
    int Wait()
    {
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return got < 0 ? -1 : status;
    }

private:
    pid_t pid_;
};

Status Spawn(const std::vector<std::string>& words, int outFd, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    // Nothing else of this program's (a connection, a file being written) reaches the command.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A group of its own, so that a program stopped for its time takes what it started along.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? Status() : Status::FromErrno(failed, words[0] + ": cannot start: " + std::strerror(failed));
}

// Reads the program's output to its end, within the time and size allowed.
Status ReadOutput(int fd, const SecretCommandLimits& limits, const std::string& program, std::string& out)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(limits.timeoutSeconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Invalid(program + " did not end within " + std::to_string(limits.timeoutSeconds) +
                           " seconds and was stopped");
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Status::FromErrno(errno);
        if (ready == 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return Status::FromErrno(errno);
        if (n == 0)
            return Status();
        if (out.size() + std::size_t(n) > limits.maxOutputBytes)
            return Invalid(program + " printed more than " + std::to_string(limits.maxOutputBytes) +
                           " bytes and was stopped");
        out.append(buffer, std::size_t(n));
    }
}

}  // namespace

Status SplitCommandWords(std::string_view line, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (IsBlank(c)) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos)
                return Invalid("the command has a ' that is not closed");
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
            inWord = true;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                // Within double quotes a backslash keeps only these their plain selves.
                if (line[i] == '\\' && i + 1 < line.size() && std::strchr("\"\\$`", line[i + 1]))
                    ++i;
                word += line[i];
            }
            if (i >= line.size())
                return Invalid("the command has a \" that is not closed");
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 >= line.size())
                return Invalid("the command ends with a backslash");
            word += line[++i];
            inWord = true;
        } else if (std::strchr("|;&<>()`", c)) {
            return Invalid(std::string("the command runs without a shell, so \"") + c +
                           "\" cannot be taken; quote it, or name a script that does what you need");
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    if (words.empty())
        return Invalid("the command is empty");
    return Status();
}

Status RunSecretCommand(std::string_view commandLine, std::string_view what, std::string& secret,
                        const SecretCommandLimits& limits)
{
    secret.clear();
    std::vector<std::string> words;
    if (Status split = SplitCommandWords(commandLine, words); !split.ok())
        return split;
    const std::string& program = words[0];
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Status::FromErrno(errno);
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    pid_t pid = -1;
    if (Status spawned = Spawn(words, writeEnd.get(), pid); !spawned.ok())
        return spawned;
    Child child(pid);
    writeEnd.close();
    std::string out;
    const Status read = ReadOutput(readEnd.get(), limits, program, out);
    const auto wipe = [&out] { out.assign(out.size(), '\0'); };
    if (!read.ok()) {
        wipe();
        return read;  // the child is stopped as it goes
    }
    const int status = child.Wait();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        wipe();
        if (status != -1 && WIFSIGNALED(status))
            return Invalid(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
        return Invalid(program + " failed (exit status " +
                       std::to_string(status == -1 ? -1 : WEXITSTATUS(status)) + "): no " + std::string(what));
    }
    const std::size_t end = out.find_first_of("\r\n");
    secret = out.substr(0, end);
    wipe();
    if (secret.empty())
        return Invalid(program + " printed no " + std::string(what) + " on its first line");
    return Status();
}

std::function<Status(std::string& secret)> AccountCommandSecret(const ImapAccount& account)
{
    const bool token = account.auth == ImapAuth::OAuth2;
    const std::string command = token ? account.tokenCommand : account.passwordCommand;
    if (command.empty())
        return {};
    return [command, token](std::string& secret) {
        const Status ran = RunSecretCommand(command, token ? "access token" : "password", secret);
        if (ran.ok())
            return ran;
        return Status::Failure(StatusKind::Invalid, (token ? "TokenCommand: " : "PasswordCommand: ") + ran.Text());
    };
}

}  // namespace kestrune
