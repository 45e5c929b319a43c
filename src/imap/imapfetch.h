// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fetching the new messages of a mail server account's folder (IMAP, over libcurl).
//
// Each fetched message is kept as a file of a local Maildir, the account's mail cache in the
// program folder, and handed over from there (the intake exports it as any other e-mail file);
// the window lists the cache like any Maildir. What was fetched is remembered per account
// and folder (the folder's UIDVALIDITY and the highest UID taken, in a file in the cache), so the
// next fetch asks only for newer messages; when the server's UIDVALIDITY changes, every message
// is fetched again and the export file's index keeps the responses already exported out.
//
// Nothing on the server changes (messages are read with BODY.PEEK, the folder opened read-only)
// unless the account asks to mark exported messages as read or to move them.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "core/status.h"
#include <vector>

#include "imap/imapaccount.h"

namespace kestrune {

// The account folder's mail cache: AppPath, "Mail/", the account's name, "/", the folder's name
// with "/" and a leading "." made "_".
std::string ImapCacheFolder(std::string_view appPath, const ImapAccount& account);

struct ImapFetchOptions {
    std::string password;  // or, for an account that signs in with OAuth2, the access token
    // When set, gives the password or access token before each connection in place of password:
    // a command's, or an access token refreshed when it expires.
    std::function<Status(std::string& secret)> secret;
    std::string cacheFolder;        // a Maildir, made when missing
    std::size_t messagesPerFetch = 50;  // messages asked for in one command, then exported
    int timeoutSeconds = 60;        // a server silent this long has dropped the connection
    // The longest one command may take, however the server keeps talking: one that drips a byte
    // now and then is given up on all the same. Connecting and logging in count as one command.
    int deadlineSeconds = 900;
    // A message larger than this is not fetched (and said as not fetched); 0: 256 MB, which is
    // also the most this can be.
    std::size_t maxMessageBytes = 0;
    const std::atomic<bool>* cancel = nullptr;
};

struct ImapFetchResult {
    // A failure to connect, log in or fetch, or an account that cannot be used; also, once
    // everything else was fetched, the messages left on the server as too large. status.cancelled()
    // when it stopped once cancel was set: no failure (status.failed() is false).
    Status status;
    std::size_t fetched = 0;
    std::size_t tooLarge = 0;  // messages not fetched for their size
    // The folder's next UID when it was opened (0 when the server did not say): a message with
    // this UID or a higher one came after the fetch looked.
    unsigned long long uidNext = 0;
    // When the certificate was refused: the server's key as TrustedKey takes it, for the user to
    // compare and trust; empty otherwise.
    std::string serverKey;
};

// What became of a fetched message handed over.
enum class MessageTaken {
    Done,   // its response exported or already there: marked read or moved as the account asks
    Kept,   // final, but left as it is on the server: it holds no response
    Again,  // not final (its export failed): it is fetched again next time
};

// Told the files of fetched messages in the cache, in UID order, says for each, in order, what
// became of it. Fewer answers than files: the run stopped there, and the rest are fetched again
// next time.
using ImapMessageHandler = std::function<std::vector<MessageTaken>(const std::vector<std::string>& files)>;

// Fetches the messages new since the last fetch into the cache and hands each group of them to
// handle. Only messages handled as done are marked as read or moved, as the account asks; without
// a handler the messages are only fetched (and then never marked nor moved). Stops, keeping
// everything done so far, at the first failure or once cancel is set.
ImapFetchResult FetchAccount(const ImapAccount& account, const ImapFetchOptions& options,
                             const ImapMessageHandler& handle);

struct ImapWaitResult {
    Status status;         // status.cancelled() when cancel was set before the server was reached
    bool idle = false;     // the server offers IDLE (else nothing was waited for)
    bool newMail = false;  // a message arrived in the account's folder meanwhile
};

// Waits, with IMAP IDLE, up to `seconds` for a message to arrive in the account's folder, or until
// cancel is set. Returns at once, with idle false, when the server does not offer IDLE; and at
// once, with newMail, when the folder's next UID has passed uidNextSeen (the last fetch's
// uidNext; 0 when not known): a message that came between that fetch and this wait is not
// left for the next round.
ImapWaitResult WaitForNewMessages(const ImapAccount& account, const std::string& password, int seconds,
                                  const std::atomic<bool>* cancel, unsigned long long uidNextSeen = 0);

// The same, the password or token taken as a fetch takes it.
ImapWaitResult WaitForNewMessages(const ImapAccount& account, const ImapFetchOptions& options, int seconds,
                                  const std::atomic<bool>* cancel, unsigned long long uidNextSeen = 0);

// The folders of the account's server, for choosing one.
Result<std::vector<std::string>> ListImapFolders(const ImapAccount& account, const std::string& password,
                                                 std::string* serverKey = nullptr);

}  // namespace kestrune
