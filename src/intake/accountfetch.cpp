// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/accountfetch.h"

namespace kestrune {

MessageTaken Taken(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Exported:
    case Outcome::Duplicate:
    case Outcome::Written: return MessageTaken::Done;
    case Outcome::NotExported:
    case Outcome::Cancelled: return MessageTaken::Again;
    case Outcome::NoResponse:
    case Outcome::NothingToParse:
    case Outcome::Unreadable:
    case Outcome::NotAForm: break;
    }
    return MessageTaken::Kept;
}

AccountFetchResult FetchAccount(const ImapAccount& account, const ImapFetchOptions& fetch,
                                const IntakeOptions& intake, IntakeSink* sink, const OutcomeHandler& onOutcome)
{
    AccountFetchResult result;
    ImapMessageHandler handle;
    if (sink) {
        handle = [&](const std::vector<std::string>& files) {
            std::vector<BatchSource> sources;
            sources.reserve(files.size());
            for (const std::string& file : files)
                sources.push_back({file, std::nullopt});
            std::vector<MessageTaken> done;
            done.reserve(files.size());
            result.counts += RunIntake(
                sources, intake, *sink,
                [&](const IntakeOutcome& outcome) {
                    done.push_back(Taken(outcome.outcome));
                    if (onOutcome)
                        onOutcome(outcome);
                },
                fetch.cancel);
            return done;
        };
    }
    result.fetch = FetchAccount(account, fetch, handle);
    result.counts.cancelled = result.counts.cancelled || result.fetch.status.cancelled();
    return result;
}

void AccountWatch(const ImapAccount& account, const ImapFetchOptions& fetch, const IntakeOptions& intake,
                  IntakeSink* sink, const OutcomeHandler& onOutcome, double minutes,
                  const std::function<void(const AccountFetchResult&)>& afterFetch,
                  const std::function<void(int seconds)>& asleep, const std::atomic<bool>& cancel)
{
    const int seconds = static_cast<int>(minutes * 60);
    while (!cancel) {
        const AccountFetchResult result = FetchAccount(account, fetch, intake, sink, onOutcome);
        if (afterFetch)
            afterFetch(result);
        if (cancel)
            break;
        // Until the next fetch: woken by the server as soon as a message arrives where it offers
        // IDLE, else simply asleep.
        const ImapWaitResult waited =
            WaitForNewMessages(account, fetch, seconds, &cancel, result.fetch.uidNext);
        if ((!waited.idle || !waited.status.ok()) && !cancel)
            asleep(seconds);
    }
}

}  // namespace kestrune
