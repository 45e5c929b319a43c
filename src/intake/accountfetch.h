// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mail server account's new messages through the intake: fetched into the account's mail cache,
// each group handed to the intake as it arrives, and, for a watched account, fetched again as the
// server says mail arrived (IMAP IDLE) or every WatchMinutes.

#include <atomic>
#include <functional>

#include "imap/imapfetch.h"
#include "intake/intake.h"

namespace kestrune {

struct AccountFetchResult {
    ImapFetchResult fetch;  // how the fetch went
    IntakeCounts counts;    // what became of the messages fetched
};

// Fetches the account's new messages and, with a sink, takes them through the intake (onOutcome
// hears each); without one they are only fetched.
AccountFetchResult FetchAccount(const ImapAccount& account, const ImapFetchOptions& fetch,
                                const IntakeOptions& intake, IntakeSink* sink, const OutcomeHandler& onOutcome);

// What a message with this outcome is on the server: done with (marked read or moved as the
// account asks) once its response is in the export file; kept when it holds none; fetched again
// when its export failed, so that no response is passed over.
MessageTaken Taken(Outcome outcome);

// Watches the account until cancel is set: fetches, then waits for the server to say a message
// arrived (IDLE), or where it cannot, sleeps (asleep(seconds), which returns early once cancel is
// set), and fetches again. afterFetch hears each fetch.
void AccountWatch(const ImapAccount& account, const ImapFetchOptions& fetch, const IntakeOptions& intake,
                  IntakeSink* sink, const OutcomeHandler& onOutcome, double minutes,
                  const std::function<void(const AccountFetchResult&)>& afterFetch,
                  const std::function<void(int seconds)>& asleep, const std::atomic<bool>& cancel);

}  // namespace kestrune
