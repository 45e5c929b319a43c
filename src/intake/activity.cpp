// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/activity.h"

#include <algorithm>
#include <utility>

namespace kestrune {

std::string ActivityEntry::SourceName() const
{
    if (!message)
        return path;
    return path + ": message " + std::to_string(*message + 1);
}

ActivityEntry MakeActivityEntry(const IntakeOutcome& outcome, std::string path, std::optional<std::size_t> message,
                                std::string takenBy, std::string account, std::time_t time)
{
    ActivityEntry entry;
    entry.time = time;
    entry.takenBy = std::move(takenBy);
    entry.account = std::move(account);
    entry.path = std::move(path);
    entry.message = message;
    entry.outcome = outcome.outcome;
    entry.said = OutcomeSaid(outcome);
    entry.form = outcome.form;
    return entry;
}

std::size_t ActivityLog::Add(ActivityEntry entry)
{
    entry.number = next_++;
    entries_.push_back(std::move(entry));
    std::size_t dropped = 0;
    while (entries_.size() > limit_) {
        entries_.pop_front();
        ++dropped;
    }
    return dropped;
}

void ActivityLog::DropOldest(std::size_t n)
{
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(std::min(n, entries_.size())));
}

}  // namespace kestrune
