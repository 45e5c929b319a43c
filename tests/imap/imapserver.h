// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Dovecot server for a test (tests/imap/dovecot_server.sh): started on 127.0.0.1 when made,
// stopped, with every process it started, when destroyed.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "imap/imapaccount.h"
#include "../test_support.h"

namespace kestrune::test {


// A Dovecot server with the user "kestrune" (password "secret") and an empty INBOX.
class ImapServer {
public:
    ImapServer() { Start(); }
    // Whose user logs in with an OAuth2 access token that the token introspection address checks,
    // by the SASL mechanisms named (empty: OAUTHBEARER and XOAUTH2).
    ImapServer(std::string introspectionUrl, std::string mechanisms)
        : introspectionUrl_(std::move(introspectionUrl)), mechanisms_(std::move(mechanisms))
    {
        Start();
    }
    ~ImapServer() { Stop(); }
    ImapServer(const ImapServer&) = delete;
    ImapServer& operator=(const ImapServer&) = delete;

    void Start()
    {
        const test::CommandRun run = Script("start", introspectionUrl_.empty() ? "" : ShellQuote(introspectionUrl_));
        if (run.status != 0)
            throw std::runtime_error("dovecot did not start: " + run.err);
        port_ = std::stoi(run.out);
        keyPin_ = ReadFile(dir_.file("key-pin"));
        while (!keyPin_.empty() && keyPin_.back() == '\n')
            keyPin_.pop_back();
    }
    void Stop() { Script("stop"); }
    bool SetUidValidity(unsigned n) { return Script("uidvalidity", std::to_string(n)).status == 0; }

    // A message of the fixtures arrives in the INBOX.
    void Deliver(const std::string& fixture)
    {
        DeliverText(fixture, ReadFile(std::string(KESTRUNE_MAIL_FIXTURES) + "/" + fixture));
    }
    // Delivers a message given whole; name only makes its file name.
    void DeliverText(const std::string& name, const std::string& message)
    {
        const std::string file = std::to_string(++delivered_) + ".test." + name;
        WriteFile(maildir() + "/tmp/" + file, message);
        std::filesystem::rename(maildir() + "/tmp/" + file, maildir() + "/new/" + file);
    }

    // Makes a folder of the user's (Maildir++: a hidden Maildir inside the INBOX's), writable by the
    // server's mail user as the INBOX is.
    void MakeFolder(const std::string& name)
    {
        for (const char* sub : {"/cur", "/new", "/tmp"}) {
            std::filesystem::create_directories(maildir() + "/." + name + sub);
            std::filesystem::permissions(maildir() + "/." + name + sub, std::filesystem::perms::all);
        }
        std::filesystem::permissions(maildir() + "/." + name, std::filesystem::perms::all);
    }

    // The message files of a folder ("" the INBOX) that carry the \Seen flag, and all of them.
    std::pair<int, int> SeenAndAll(const std::string& folder = {}) const
    {
        int seen = 0, all = 0;
        const std::string root = folder.empty() ? maildir() : maildir() + "/." + folder;
        for (const char* sub : {"/cur", "/new"}) {
            for (const auto& entry : std::filesystem::directory_iterator(root + sub)) {
                const std::string name = entry.path().filename().string();
                const std::size_t info = name.find(":2,");
                ++all;
                if (info != std::string::npos && name.find('S', info) != std::string::npos)
                    ++seen;
            }
        }
        return {seen, all};
    }

    ImapAccount Account() const
    {
        ImapAccount account;
        account.name = "test";
        account.server = "127.0.0.1";
        account.port = port_;
        account.security = ImapSecurity::Tls;
        account.user = "kestrune";
        account.trustedKey = keyPin_;
        return account;
    }
    const std::string& keyPin() const { return keyPin_; }
    std::string Log() const { return ReadFile(dir_.file("dovecot.log")); }

private:
    std::string maildir() const { return dir_.path() + "mail/kestrune/Maildir"; }
    test::CommandRun Script(const std::string& verb, const std::string& extra = {})
    {
        const std::string mechanisms = mechanisms_.empty() ? "" : "OAUTH_MECHANISMS=" + ShellQuote(mechanisms_) + " ";
        return RunCommand(
            mechanisms + "bash " + ShellQuote(KESTRUNE_DOVECOT_SCRIPT) + " " + verb + " " + ShellQuote(dir_.path()) + " " + extra,
            logs_);
    }

    std::string introspectionUrl_, mechanisms_;
    TempDir dir_;
    TempDir logs_;
    int port_ = 0;
    std::string keyPin_;
    int delivered_ = 0;
};

}  // namespace kestrune::test
