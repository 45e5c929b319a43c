// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/intake.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "core/appinfo.h"
#include "core/orderedwork.h"
#include "core/profile.h"
#include "core/readahead.h"
#include "core/text.h"
#include "core/textsource.h"
#include "input/emailfile.h"
#include "input/emailtext.h"
#include "input/mailbox.h"
#include "extract/exportfile.h"
#include "extract/extractreader.h"
#include "intake/formroute.h"
#include "intake/responsetext.h"
#include "parse/formrecord.h"
#include "parse/parser.h"

namespace kestrune {
namespace {

constexpr std::string_view kFileChangedWhileRead = "the file grew shorter while it was read";

// What a worker makes of one message: its response, or why there is none.
using Made = ParsedResponse;

Made Failure(Outcome outcome, Status status = {})
{
    Made made;
    made.failure = outcome;
    made.status = std::move(status);
    return made;
}

Made OutOfMemory()
{
    return Failure(Outcome::Unreadable, Status::FromErrno(ENOMEM));
}

// Why a read gave nothing: the system's words, or the program's own for a file that is no file.
Status ReadFailure(const Status& status)
{
    return status.kind() == StatusKind::System ? status
                                               : Status::Failure(status.kind(), std::string(kCannotReadFile));
}

Outcome FailureOf(ParseFailure failure)
{
    return failure == ParseFailure::None ? Outcome::Written : Outcome::NothingToParse;
}

// What each response of a run is made with: what its sink takes, and no more. A form's record is
// placed by the sink, by the form as it is then.
ResponseOptions ResponseOptionsOf(const IntakeOptions& options, const IntakeSink& sink)
{
    ResponseOptions made;
    made.settings = options.settings;
    made.dateText = options.dateText;
    made.whole = options.whole;
    made.raw = options.raw;
    made.forms = options.forms;
    made.onlyForm = options.onlyForm;
    made.listing = sink.WantsListing();
    made.record = !sink.WantsListing() && !options.forms;
    made.identity = sink.WantsIdentity();
    if (sink.WantsFields()) {
        made.fields = true;
        made.listing = made.record = false;
    }
    return made;
}

Made FromFile(EmailFile loaded, const ResponseOptions& options)
{
    if (!loaded.ok())
        return Failure(Outcome::Unreadable, loaded.status);
    ResponseInput input;
    input.email = &loaded.email;
    input.found = loaded.section;
    return MakeResponse(std::move(input), options);
}

Made FromRead(FileReadResult read, const ResponseOptions& options)
{
    if (!read.ok())
        return Failure(Outcome::Unreadable, ReadFailure(read.status));
    ResponseInput input;
    input.bytes = std::move(read.bytes);
    return MakeResponse(std::move(input), options);
}

// Hands made responses to the sink, in order, and tells each outcome.
class Taker {
public:
    Taker(IntakeSink& sink, const OutcomeHandler& onOutcome) : sink_(sink), onOutcome_(onOutcome) {}

    void Take(std::string name, Made made)
    {
        IntakeOutcome outcome;
        outcome.index = next_++;
        outcome.name = std::move(name);
        outcome.problems = std::move(made.problems);
        outcome.form = std::move(made.formName);
        if (made.failure != Outcome::Written) {
            outcome.outcome = made.failure;
            outcome.status = std::move(made.status);
        } else {
            if (made.source.empty())
                made.source = outcome.name;
            SinkResult result = sink_.Take(made);
            if (!result.notice.empty())
                outcome.problems.push_back(std::move(result.notice));
            if (result.held) {
                waiting_.push_back({std::move(outcome), true});
                heldAt_.emplace(result.ticket, waiting_.size() - 1 + told_);
                return Settle(false);
            }
            Apply(outcome, std::move(result));
        }
        if (waiting_.empty())
            return Tell(outcome);
        waiting_.push_back({std::move(outcome), false});
        Settle(false);
    }

    // Hears what the sink has committed since, and tells the outcomes now known, in order; all:
    // the run is over, whatever the sink holds is committed now.
    void Settle(bool all)
    {
        for (SinkResult& result : sink_.Settle(all)) {
            const auto at = heldAt_.find(result.ticket);
            if (at == heldAt_.end())
                continue;
            Waiting& w = waiting_[at->second - told_];
            heldAt_.erase(at);
            Apply(w.outcome, std::move(result));
            w.held = false;
        }
        while (!waiting_.empty() && !waiting_.front().held) {
            Tell(waiting_.front().outcome);
            waiting_.pop_front();
            ++told_;
        }
    }

    // The end of a run: every response taken is committed and told.
    IntakeCounts& Finish()
    {
        Settle(true);
        // A sink that gave no result for a response it held: it was never committed.
        while (!waiting_.empty()) {
            Waiting& w = waiting_.front();
            if (w.held) {
                w.outcome.outcome = Outcome::NotExported;
                w.outcome.status = Status::Failure(StatusKind::Invalid, "the response was not committed");
            }
            Tell(w.outcome);
            waiting_.pop_front();
            ++told_;
        }
        heldAt_.clear();
        return counts_;
    }

    void Fail(std::string name, Outcome failure, Status status)
    {
        Made made = Failure(failure, std::move(status));
        Take(std::move(name), std::move(made));
    }

    void Tell(const IntakeOutcome& outcome)
    {
        counts_.Add(outcome);
        if (onOutcome_)
            onOutcome_(outcome);
    }

    IntakeCounts& counts() { return counts_; }
    IntakeSink& sink() { return sink_; }

private:
    static void Apply(IntakeOutcome& outcome, SinkResult result)
    {
        outcome.outcome = result.outcome;
        outcome.status = std::move(result.status);
        outcome.line = result.line;
        if (!result.notice.empty())
            outcome.problems.push_back(std::move(result.notice));
    }

    // Outcomes told only once those before them are: each waits while its group is uncommitted.
    struct Waiting {
        IntakeOutcome outcome;
        bool held;
    };

    IntakeSink& sink_;
    const OutcomeHandler& onOutcome_;
    std::size_t next_ = 0;
    IntakeCounts counts_;
    std::deque<Waiting> waiting_;
    std::size_t told_ = 0;  // outcomes that have left waiting_, to place a ticket's outcome in it
    std::map<std::size_t, std::size_t> heldAt_;  // ticket -> place among all outcomes
};

bool Stopped(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// Makes messages 0 to count - 1 with make(i) on worker threads, `group` of them to a hand-over (a
// hand-over between threads costs more than a small message), and gives the groups in order. A
// cancel leaves the rest of a group unmade.
template <typename Make>
OrderedWork<std::vector<Made>> MadeInGroups(std::size_t count, std::size_t group, const Make& make, unsigned threads,
                                           const std::atomic<bool>* cancel)
{
    constexpr std::size_t kGroupsAhead = 8;
    return OrderedWork<std::vector<Made>>(
        (count + group - 1) / group,
        [count, group, &make, cancel](std::size_t g) {
            std::vector<Made> made;
            made.reserve(std::min(group, count - g * group));
            for (std::size_t i = g * group; i < count && i < (g + 1) * group && !Stopped(cancel); ++i)
                made.push_back(make(i));
            return made;
        },
        threads, kGroupsAhead);
}

// The paths named to kestrune-cli, one after another.
class PathRun {
public:
    PathRun(const IntakeOptions& options, IntakeSink& sink, const OutcomeHandler& onOutcome,
            const std::atomic<bool>* cancel)
        : options_(options), made_(ResponseOptionsOf(options, sink)), direct_(made_), taker_(sink, onOutcome),
          cancel_(cancel)
    {
        // A sink that takes text as it is made has it so; it needs no identity.
        direct_.direct = sink.Direct();
        direct_.identity = false;
    }

    IntakeCounts Run(const std::vector<std::string>& paths)
    {
        // A text is streamed only where the whole of it is the response, and no index entry needs
        // a hash of it all.
        SourcePlan plan(paths, options_.raw, !taker_.sink().WantsIdentity() &&
                                                 (options_.whole || TrimSpaces(options_.settings.StartField).empty()));
        while (std::optional<PlannedSource> source = plan.Next()) {
            if (Stopped(cancel_)) {
                taker_.counts().cancelled = true;
                break;
            }
            // Memory running out for one input fails that input only: the others go on.
            try {
                Take(*source);
            } catch (const std::bad_alloc&) {
                taker_.Fail(source->name, Outcome::Unreadable, Status::FromErrno(ENOMEM));
            }
        }
        return taker_.Finish();
    }

private:
    void Take(PlannedSource& source)
    {
        const std::string& name = source.name;
        switch (source.kind) {
        case PlannedSource::Kind::Whole: return TakeHere(name, std::move(source.read.bytes));
        case PlannedSource::Kind::Maildir: return TakeMaildir(name, source.path);
        case PlannedSource::Kind::Mailbox: return TakeMboxInMemory(name, source.read.bytes);
        case PlannedSource::Kind::BigMailbox: return TakeMboxFile(name, source.path);
        case PlannedSource::Kind::Refused: return taker_.Fail(name, Outcome::Unreadable, std::move(source.refused));
        case PlannedSource::Kind::BigText: break;
        }
        // A sink of fields by label takes each response made whole.
        if (!taker_.sink().WantsFields() && TakeStreamed(name, source.path))
            return;
        // These settings need the text whole.
        FileReadResult read = ReadFileToEnd(source.path);
        if (read.status.kind() == StatusKind::System || read.status.kind() == StatusKind::NotRegular)
            return taker_.Fail(name, Outcome::Unreadable, read.status);
        TakeHere(name, std::move(read.bytes));
    }

    // One message on this thread: a sink that takes text as it is made has it so.
    void TakeHere(const std::string& name, std::string bytes)
    {
        ResponseInput input;
        input.bytes = std::move(bytes);
        taker_.Take(name, MakeResponse(std::move(input), direct_.direct ? direct_ : made_));
    }

    // A big text parsed as it is read; false when the settings need it whole (nothing written).
    bool TakeStreamed(const std::string& name, const std::string& path)
    {
        FileSource source = FileSource::Open(path);
        if (!source.status().ok()) {
            taker_.Fail(name, Outcome::Unreadable, source.status());
            return true;
        }
        IntakeSink& sink = taker_.sink();
        std::string collected;
        TextOut::Writer writer = sink.Direct();
        if (!writer)
            writer = [&collected](std::string_view bytes) { collected.append(bytes); };
        TextOut discard;
        TextOut out(writer);
        ParseSettings settings = options_.settings;
        const StreamOutcome outcome = ParseStreamTo(source, !options_.raw, settings, options_.dateText,
                                                    sink.WantsListing() ? out : discard,
                                                    sink.WantsListing() ? discard : out);
        if (!outcome.streamed)
            return false;
        if (!outcome.status.ok()) {
            taker_.Fail(name, Outcome::Unreadable,
                        outcome.status.kind() == StatusKind::Changed
                            ? Status::Failure(StatusKind::Changed, std::string(kFileChangedWhileRead))
                            : outcome.status);
        } else if (outcome.failure != ParseFailure::None) {
            taker_.Fail(name, FailureOf(outcome.failure), {});
        } else {
            Made made;
            (sink.WantsListing() ? made.listing : made.record) = std::move(collected);
            taker_.Take(name, std::move(made));
        }
        return true;
    }

    // Makes messages first to first + count - 1 on the worker threads and hands them over in
    // order. Workers take them a group at a time: a hand-over between threads costs more than a
    // small message.
    void TakeMessages(const std::string& name, std::size_t first, std::size_t count,
                      const std::function<FileReadResult(std::size_t)>& readMessage)
    {
        constexpr std::size_t kGroup = 32;
        const std::size_t groups = (count + kGroup - 1) / kGroup;
        const auto make = [&](std::size_t i) {
            try {
                return FromRead(readMessage(i), made_);
            } catch (const std::bad_alloc&) {
                return OutOfMemory();
            }
        };
        // Groups are made whole: the cancel is heard as they are taken.
        OrderedWork<std::vector<Made>> work =
            MadeInGroups(count, kGroup, make, options_.threads ? options_.threads : ReadAhead::DefaultThreads(), nullptr);
        std::size_t index = first;
        for (std::size_t g = 0; g < groups; ++g) {
            for (Made& made : work.take()) {
                if (Stopped(cancel_)) {
                    taker_.counts().cancelled = true;
                    return;
                }
                taker_.Take(name + ": message " + std::to_string(++index), std::move(made));
            }
        }
    }

    void TakeMaildir(const std::string& name, const std::string& folder)
    {
        std::vector<std::string> links;
        const Result<std::vector<std::string>> listed = MaildirMessages(folder, &links);
        if (!listed.ok())
            return taker_.Fail(name, Outcome::Unreadable, listed.status());
        const std::vector<std::string>& files = listed.value();
        TakeMessages(name, 0, files.size(),
                     [&files](std::size_t i) { return ReadListedFileToEnd(files[i]); });
        for (const std::string& link : links)
            taker_.Fail(link, Outcome::Unreadable, LinkRefused());
    }

    void TakeMboxInMemory(const std::string& name, std::string_view bytes)
    {
        std::vector<MboxScanner::Range> ranges;
        MboxScanner scanner(bytes);
        while (const auto range = scanner.next())
            ranges.push_back(*range);
        TakeMessages(name, 0, ranges.size(), [&](std::size_t i) {
            FileReadResult read;
            read.bytes = MboxMessageBytes(bytes.substr(ranges[i].begin, ranges[i].end - ranges[i].begin));
            return read;
        });
    }

    // A big mailbox: found a batch of messages at a time, each read alone, so that only a few
    // messages are ever in memory.
    void TakeMboxFile(const std::string& name, const std::string& path)
    {
        constexpr std::size_t kBatch = 4096;
        MboxScanner scanner(path);
        std::vector<MboxScanner::Range> ranges;
        std::size_t done = 0;
        for (bool more = true; more && !Stopped(cancel_);) {
            ranges.clear();
            while (ranges.size() < kBatch) {
                const auto range = scanner.next();
                if (!range) {
                    more = false;
                    break;
                }
                ranges.push_back(*range);
            }
            TakeMessages(name, done, ranges.size(), [&](std::size_t i) {
                FileReadResult read = ReadMboxRange(scanner.fd(), ranges[i]);
                if (read.ok())
                    read.bytes = MboxMessageBytes(read.bytes);
                return read;
            });
            done += ranges.size();
        }
        if (!scanner.status().ok())
            taker_.Fail(name, Outcome::Unreadable, scanner.status());
    }

    const IntakeOptions& options_;
    ResponseOptions made_;    // how each response is made
    ResponseOptions direct_;  // the same, written straight to the sink as it is made
    Taker taker_;
    const std::atomic<bool>* cancel_;
};


}  // namespace


IntakeCounts RunIntake(const std::vector<BatchSource>& sources, const IntakeOptions& options, IntakeSink& sink,
                       const OutcomeHandler& onOutcome, const std::atomic<bool>* cancel)
{
    sink.SetCancellable(cancel != nullptr);
    // Each mbox is indexed once, here, and read message by message on the workers.
    std::map<std::string, std::unique_ptr<MboxIndex>> mailboxes;
    for (const BatchSource& source : sources) {
        if (source.message && !mailboxes.count(source.path))
            mailboxes.emplace(source.path, std::make_unique<MboxIndex>(source.path));
    }
    const ResponseOptions making = ResponseOptionsOf(options, sink);
    auto make = [&](std::size_t i) {
        const BatchSource& source = sources[i];
        try {
            if (!source.refused.ok())
                return Failure(Outcome::Unreadable, source.refused);
            const Links links = source.listed ? Links::Refuse : Links::Follow;
            if (!source.message) {
                // Forms choose by the raw header block first: the message is decoded only for
                // the form that takes it.
                if (options.forms)
                    return FromRead(ReadWholeFile(source.path, std::string::npos, links), making);
                return FromFile(LoadEmail(source.path, options.settings, links), making);
            }
            const MboxIndex& mailbox = *mailboxes.at(source.path);
            if (*source.message >= mailbox.count())
                return Failure(Outcome::Unreadable, mailbox.status().ok()
                                                        ? Status::Failure(StatusKind::Invalid, "the mailbox has changed")
                                                        : mailbox.status());
            if (options.forms)
                return FromRead(mailbox.message(*source.message), making);
            return FromFile(LoadMailboxMessage(mailbox, *source.message, options.settings), making);
        } catch (const std::bad_alloc&) {
            return OutOfMemory();
        }
    };
    // Workers take the messages a group at a time: a hand-over between threads costs more than a
    // small message. Groups stay small enough to give every worker several, so that a few large
    // messages are still parsed side by side.
    const unsigned threads = options.threads ? options.threads : ReadAhead::DefaultThreads();
    constexpr std::size_t kLargestGroup = 32;
    const std::size_t group =
        std::clamp<std::size_t>(sources.size() / (std::size_t(std::max(threads, 1u)) * 4), 1, kLargestGroup);
    // A cancel leaves the rest of a group unmade: none of it goes to the sink.
    OrderedWork<std::vector<Made>> work = MadeInGroups(sources.size(), group, make, threads, cancel);

    Taker taker(sink, onOutcome);
    std::vector<Made> made;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i % group == 0)
            made = work.take();
        if (Stopped(cancel) || i % group >= made.size()) {
            taker.counts().cancelled = true;
            break;
        }
        taker.Take(sources[i].Name(), std::move(made[i % group]));
    }
    return taker.Finish();
}

IntakeCounts RunIntake(const std::vector<std::string>& paths, const IntakeOptions& options, IntakeSink& sink,
                       const OutcomeHandler& onOutcome, const std::atomic<bool>* cancel)
{
    sink.SetCancellable(cancel != nullptr);
    return PathRun(options, sink, onOutcome, cancel).Run(paths);
}

}  // namespace kestrune
