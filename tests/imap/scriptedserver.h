// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A misbehaving IMAP server for a test (tests/imap/scripted_server.py, plain TCP on 127.0.0.1):
// started with a scenario when made, stopped when destroyed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "imap/imapaccount.h"
#include "../test_support.h"

namespace kestrune::test {

class ScriptedImapServer {
public:
    explicit ScriptedImapServer(const std::string& scenario)
    {
        const std::string portFile = dir_.file("port");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("python3", "python3", KESTRUNE_SCRIPTED_SERVER, scenario.c_str(), portFile.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !FileExists(portFile); ++i)
            ::usleep(50 * 1000);
        if (!FileExists(portFile)) {
            Stop();
            throw std::runtime_error("the scripted IMAP server did not start");
        }
        port_ = std::stoi(ReadFile(portFile));
    }
    ~ScriptedImapServer() { Stop(); }
    ScriptedImapServer(const ScriptedImapServer&) = delete;
    ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;

    // Unencrypted, which an account allows for a server on this machine only.
    ImapAccount Account() const
    {
        ImapAccount account;
        account.name = "test";
        account.server = "127.0.0.1";
        account.port = port_;
        account.security = ImapSecurity::Plain;
        account.user = "kestrune";
        return account;
    }

private:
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
