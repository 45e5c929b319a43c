// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PasswordCommand= and TokenCommand=: a program that prints an account's password or access
// token, as mail programs ask a password manager. It runs without a shell: its words are split
// as a shell splits them, quotes and backslashes taken, and nothing expanded (no variables, "~"
// or patterns); a pipe or redirection is refused rather than passed on as a word.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "imap/imapaccount.h"

namespace kestrune {

// The words of a command line, or a failure: an unclosed quote, a trailing backslash, an
// unquoted | ; & < > ( ) or `, or no word at all.
Status SplitCommandWords(std::string_view line, std::vector<std::string>& words);

struct SecretCommandLimits {
    int timeoutSeconds = 60;            // then the program (and what it started) is stopped
    std::size_t maxOutputBytes = 65536;  // more than this is refused, unread
};

// Runs the command, its standard input empty and its standard error the caller's, and gives the
// first line of what it printed. Fails, saying why and never what was printed, when it cannot
// start, ends with a failure or a signal, takes too long, prints too much or prints an empty first
// line. what names the secret in messages ("password", "access token").
Status RunSecretCommand(std::string_view commandLine, std::string_view what, std::string& secret,
                        const SecretCommandLimits& limits = {});

// What logs in to the account from its PasswordCommand (Auth=password) or TokenCommand
// (Auth=oauth2), run for each connection and its failure said as the command's; empty when the
// account has no such command.
std::function<Status(std::string& secret)> AccountCommandSecret(const ImapAccount& account);

}  // namespace kestrune
