// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The activity list: every message the program took in number (Parse All, a watched folder or
// account, Fetch Mail), with when, from where, by which command and what became of it. It keeps
// the latest entries only, so that a watch running for weeks does not grow without end.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>

#include "intake/outcome.h"

namespace kestrune {

struct ActivityEntry {
    std::uint64_t number = 0;  // counted from 1 by its list; stays the entry's while it is kept
    std::time_t time = 0;
    std::string takenBy;  // the command: "Parse All", "Watch Folder", "Fetch Mail"
    std::string account;  // the mail server account, for a fetched message
    std::string path;     // the e-mail file, or the mailbox the message is in
    std::optional<std::size_t> message;  // the message of the mailbox, counted from 0
    Outcome outcome = Outcome::Unreadable;
    std::string said;  // OutcomeSaid
    std::string form;  // the form that took it, when forms are used

    // "path", or "path: message N" (N counted from 1) for a message of a mailbox.
    std::string SourceName() const;
};

// An entry for outcome, taken from path (message of a mailbox) at time by takenBy.
ActivityEntry MakeActivityEntry(const IntakeOutcome& outcome, std::string path, std::optional<std::size_t> message,
                                std::string takenBy, std::string account, std::time_t time);

class ActivityLog {
public:
    static constexpr std::size_t kDefaultLimit = 10000;

    explicit ActivityLog(std::size_t limit = kDefaultLimit) : limit_(limit == 0 ? 1 : limit) {}

    // Adds the entry, numbered next; once the list is full the oldest entries go. Returns how
    // many went.
    std::size_t Add(ActivityEntry entry);
    // The oldest n entries go (all of them when there are fewer).
    void DropOldest(std::size_t n);
    void Clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::size_t limit() const { return limit_; }
    // Oldest first.
    const ActivityEntry& operator[](std::size_t i) const { return entries_[i]; }
    // Every entry added since the list began, the ones gone included.
    std::uint64_t added() const { return next_ - 1; }

private:
    std::size_t limit_;
    std::uint64_t next_ = 1;
    std::deque<ActivityEntry> entries_;
};

}  // namespace kestrune
