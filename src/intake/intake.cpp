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
#include "intake/layoutfields.h"
#include "intake/responsetext.h"
#include "parse/formrecord.h"
#include "parse/parser.h"
#include "store/databases.h"

namespace kestrune {
namespace {

constexpr std::string_view kFileChangedWhileRead = "the file grew shorter while it was read";

// What a worker makes of one message: its response, or why there is none.
struct Made {
    MadeResponse response;
    std::string form;  // the form that took the message
    Outcome failure = Outcome::Written;  // Written: no failure
    Status status;
    std::vector<std::string> problems;
};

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

// Parses the response of a loaded e-mail (found: its section, when already looked for) into
// writer, which takes the sink's part.
Made ParseEmail(const LoadedEmail& email, const std::optional<std::optional<ResponseSection>>& found,
                const IntakeOptions& options, bool listing, bool identity, const TextOut::Writer& writer,
                bool fields = false)
{
    Made made;
    made.problems = email.problems;
    const auto response = found ? ResponseToParse(email, *found, options.settings, options.whole)
                                : ResponseToParse(email, options.settings, options.whole);
    const auto noResponse = [&] {
        made.failure = Outcome::NoResponse;
        if (std::string reason = NoResponseReason(email, options.settings); !reason.empty())
            made.status = Status::Failure(StatusKind::Invalid, std::move(reason));
        return made;
    };
    if ((email.tooDeep || email.tooManyParts) && email.text.size() == email.bodyStart)
        return noResponse();
    // A starting field label not found: a form tool's notification is read all the same.
    const std::optional<LayoutResponse> read =
        response ? ReadResponseLayout(email, response->text, options.settings, Layout::Auto, options.whole)
                 : NotificationOfBody(email, options.settings, Layout::Auto);
    if (!response && !read)
        return noResponse();
    if (identity)
        made.response.identity = response ? response->Identity()
                                          : ResponseIdentity(MessageIdOf(HeaderBlock(email)),
                                                             std::string_view(email.text).substr(email.bodyStart));
    if (!read) {
        made.failure = Outcome::NothingToParse;
        made.response = {};
        return made;
    }
    made.response.layout = read->layout;
    if (fields && !IsMailto(read->layout)) {
        for (const LayoutField& field : read->fields)
            made.response.fields.fields.push_back({field.label, field.value});
        return made;
    }
    ParseSettings settings = read->settings;
    const std::string_view text = read->Text();
    if (fields) {
        made.response.fields = ParseFields(text, settings, options.dateText);
        if (made.response.fields.failure != ParseFailure::None) {
            made.failure = FailureOf(made.response.fields.failure);
            made.response = {};
        }
        return made;
    }
    TextOut discard;
    TextOut out(writer);
    const ParseFailure failure = ParseSelectionTo(text, settings, options.dateText, {},
                                                  listing ? out : discard, listing ? discard : out);
    if (failure != ParseFailure::None) {
        made.failure = FailureOf(failure);
        made.response = {};
    }
    return made;
}

// The same, collecting the sink's part into the response.
Made ParseEmail(const LoadedEmail& email, const std::optional<std::optional<ResponseSection>>& found,
                const IntakeOptions& options, const IntakeSink& sink)
{
    std::string text;
    Made made = ParseEmail(email, found, options, sink.WantsListing(), sink.WantsIdentity(),
                           [&text](std::string_view bytes) { text.append(bytes); }, sink.WantsFields());
    if (made.failure == Outcome::Written)
        made.response.text = std::move(text);
    return made;
}

LoadedEmail LoadBytes(std::string bytes, const ParseSettings& settings, bool raw)
{
    if (raw) {
        LoadedEmail text;
        text.text = NormalizeLineBreaks(std::move(bytes));
        return text;
    }
    return LoadEmailText(std::move(bytes), settings.StartField, settings.LabelEnd);
}

// A message by the forms: the form that takes it (read from the header block where the form
// allows, from the body only for a form found by its StartField), then its fields by that form.
Made FormMade(std::string bytes, const IntakeOptions& options, const IntakeSink& sink)
{
    const FormSet& forms = *options.forms;
    const MessageHead head = options.raw ? MessageHead{} : ReadMessageHead(bytes);
    std::optional<std::size_t> chosen = options.onlyForm;
    std::optional<LoadedEmail> email;
    std::optional<std::optional<ResponseSection>> found;
    for (std::size_t i = 0; !chosen && i < forms.forms.size(); ++i) {
        const Form& form = forms.forms[i];
        if (form.ByHeaders()) {
            if (FormTakesHead(form, head))
                chosen = i;
            continue;
        }
        const std::string_view label = TrimSpaces(form.settings.StartField);
        if (label.empty() || !MayHoldText(bytes, label))
            continue;
        LoadedEmail loaded = LoadBytes(bytes, form.settings, options.raw);
        if (auto section = FindResponseSection(loaded, form.settings)) {
            chosen = i;
            email = std::move(loaded);
            found = std::move(section);
        }
    }
    if (!chosen)
        return Failure(Outcome::NotAForm);
    const Form& form = forms.forms[*chosen];
    if (!email)
        email = LoadBytes(std::move(bytes), form.settings, options.raw);

    Made made;
    made.form = form.name;
    made.problems = email->problems;
    const auto response = found ? ResponseToParse(*email, *found, form.settings, options.whole)
                                : ResponseToParse(*email, form.settings, options.whole);
    const bool unreadable = (email->tooDeep || email->tooManyParts) && email->text.size() == email->bodyStart;
    // A starting field label not found: a form tool's notification is read all the same.
    const std::optional<LayoutResponse> notification =
        response || unreadable ? std::nullopt : NotificationOfBody(*email, form.settings, PinnedLayout(form.layout));
    if ((!response && !notification) || unreadable) {
        made.failure = Outcome::NoResponse;
        if (std::string reason = NoResponseReason(*email, form.settings); !reason.empty())
            made.status = Status::Failure(StatusKind::Invalid, std::move(reason));
        return made;
    }
    if (sink.WantsIdentity())
        made.response.identity = response ? response->Identity()
                                          : ResponseIdentity(MessageIdOf(HeaderBlock(*email)),
                                                             std::string_view(email->text).substr(email->bodyStart));
    std::function<bool(std::string_view)> isField;
    if (!form.fields.empty())
        isField = [&form](std::string_view label) { return form.FieldOf(label).has_value(); };
    const std::optional<LayoutResponse> read =
        notification ? notification
                     : ReadResponseLayout(*email, response->text, form.settings, PinnedLayout(form.layout), options.whole);
    if (!read) {
        made.failure = Outcome::NothingToParse;
        return made;
    }
    made.response.layout = read->layout;
    const std::string_view text = IsMailto(read->layout) ? CutAtEndMarker(read->Text(), form.endMarker) : read->Text();
    FieldsOutcome parsed = ParseFields(text, read->settings, options.dateText, isField);
    if (parsed.failure != ParseFailure::None) {
        made.failure = Outcome::NothingToParse;
        return made;
    }
    if (sink.WantsListing())
        made.response.text = std::move(parsed.listing);
    made.response.form = chosen;
    made.response.fields = std::move(parsed);
    made.response.extras = ExtraValues(form, head);
    made.response.head = head;
    return made;
}

Made FromFile(const EmailFile& loaded, const IntakeOptions& options, const IntakeSink& sink)
{
    if (!loaded.ok())
        return Failure(Outcome::Unreadable, loaded.status);
    return ParseEmail(loaded.email, std::optional<std::optional<ResponseSection>>(loaded.section), options, sink);
}

LoadedEmail LoadBytes(std::string bytes, const IntakeOptions& options)
{
    if (options.raw) {
        LoadedEmail text;
        text.text = NormalizeLineBreaks(std::move(bytes));
        return text;
    }
    return LoadEmailText(std::move(bytes), options.settings.StartField, options.settings.LabelEnd);
}

Made FromRead(FileReadResult read, const IntakeOptions& options, const IntakeSink& sink)
{
    if (!read.ok())
        return Failure(Outcome::Unreadable, ReadFailure(read.status));
    if (options.forms)
        return FormMade(std::move(read.bytes), options, sink);
    return ParseEmail(LoadBytes(std::move(read.bytes), options), std::nullopt, options, sink);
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
        outcome.form = std::move(made.form);
        if (made.failure != Outcome::Written) {
            outcome.outcome = made.failure;
            outcome.status = std::move(made.status);
        } else {
            made.response.source = outcome.name;
            SinkResult result = sink_.Take(made.response);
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
        : options_(options), taker_(sink, onOutcome), cancel_(cancel)
    {
    }

    IntakeCounts Run(const std::vector<std::string>& paths)
    {
        IntakeSink& sink = taker_.sink();
        // A text is streamed only where the whole of it is the response, and no index entry needs
        // a hash of it all.
        SourceReader reader(options_.raw, !sink.WantsIdentity() &&
                                              (options_.whole || TrimSpaces(options_.settings.StartField).empty()));
        // Files are read ahead on the other cores while this thread parses and hands over, in order.
        ReadAhead::Options readOptions;
        readOptions.readInTurn = [](std::string_view path) { return path == "-"; };
        ReadAhead inputs(paths, [&reader](const std::string& path) { return reader(path); }, readOptions);
        for (const std::string& path : paths) {
            if (Stopped(cancel_)) {
                taker_.counts().cancelled = true;
                break;
            }
            FileReadResult read = inputs.take();
            const std::string name = BatchSource{path, std::nullopt}.Name();
            // Memory running out for one input fails that input only: the others go on.
            try {
                TakePath(name, path, std::move(read), reader);
            } catch (const std::bad_alloc&) {
                taker_.Fail(name, Outcome::Unreadable, Status::FromErrno(ENOMEM));
            }
        }
        return taker_.Finish();
    }

private:
    void TakePath(const std::string& name, const std::string& path, FileReadResult read, SourceReader& reader)
    {
        const SourceKind kind = reader.KindOf(path);
        if (kind == SourceKind::BigText && !taker_.sink().WantsFields()) {
            if (TakeStreamed(name, path))
                return;
            read = ReadFileToEnd(path);  // these settings need the text whole
        }
        // A file that changed while it was read (ShortRead) gives what it held; nothing else read
        // in part is taken.
        const bool failed = read.status.kind() == StatusKind::System || read.status.kind() == StatusKind::NotRegular;
        if (options_.raw) {
            if (failed)
                return taker_.Fail(name, Outcome::Unreadable, read.status);
            return TakeHere(name, LoadBytes(std::move(read.bytes), options_));
        }
        if (read.status.code() == EISDIR && IsMaildir(path))
            return TakeMaildir(name, path);
        if (read.status.code() == EISDIR) {
            // A folder of e-mail files is given by its files; say how, not just what it is.
            std::string files = name;
            while (files.size() > 1 && files.back() == '/')
                files.pop_back();
            return taker_.Fail(name, Outcome::Unreadable,
                               Status::FromErrno(EISDIR, "a folder, not a Maildir: name the e-mail files in it, as " +
                                                             files + "/*"));
        }
        if (failed)
            return taker_.Fail(name, Outcome::Unreadable, read.status);
        if (kind == SourceKind::BigMbox)
            return TakeMboxFile(name, path);
        if (LooksLikeMbox(read.bytes))
            return TakeMboxInMemory(name, read.bytes);
        if (options_.forms)
            return taker_.Take(name, FromRead(std::move(read), options_, taker_.sink()));
        TakeHere(name, LoadEmailText(std::move(read.bytes), options_.settings.StartField, options_.settings.LabelEnd));
    }

    // One text on this thread: a sink that takes text as it is made has it so.
    void TakeHere(const std::string& name, const LoadedEmail& email)
    {
        IntakeSink& sink = taker_.sink();
        const TextOut::Writer direct = sink.Direct();
        if (!direct)
            return taker_.Take(name, ParseEmail(email, std::nullopt, options_, sink));
        taker_.Take(name, ParseEmail(email, std::nullopt, options_, sink.WantsListing(), false, direct));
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
                        outcome.status.kind() == StatusKind::ShortRead
                            ? Status::Failure(StatusKind::ShortRead, std::string(kFileChangedWhileRead))
                            : outcome.status);
        } else if (outcome.failure != ParseFailure::None) {
            taker_.Fail(name, FailureOf(outcome.failure), {});
        } else {
            Made made;
            made.response.text = std::move(collected);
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
        const IntakeSink& sink = taker_.sink();
        const auto make = [&](std::size_t i) {
            try {
                return FromRead(readMessage(i), options_, sink);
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
        Status listed;
        std::vector<std::string> links;
        const std::vector<std::string> files = MaildirMessages(folder, listed, &links);
        if (!listed.ok())
            return taker_.Fail(name, Outcome::Unreadable, listed);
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
    Taker taker_;
    const std::atomic<bool>* cancel_;
};


SinkResult SinkResultOf(ExportResult result)
{
    SinkResult taken;
    taken.notice = std::move(result.notice);
    switch (result.status) {
    case ExportStatus::Exported:
        taken.outcome = Outcome::Exported;
        taken.line = result.line;
        break;
    case ExportStatus::Duplicate: taken.outcome = Outcome::Duplicate; break;
    case ExportStatus::Failed:
        taken.outcome = Outcome::NotExported;
        taken.status = result.failure;
        break;
    }
    return taken;
}

}  // namespace

void ExportGroup::Add(std::size_t ticket, std::string_view record, const std::string& identity, bool allowDuplicates)
{
    if (tickets_.empty())
        oldest_ = std::chrono::steady_clock::now();
    target_.Add(record, identity, allowDuplicates);
    tickets_.push_back(ticket);
}

bool ExportGroup::Due() const
{
    return !tickets_.empty() && (eachRecord || tickets_.size() >= kRecords || target_.QueuedBytes() >= kBytes ||
                                 std::chrono::steady_clock::now() - oldest_ >= kWait);
}

std::vector<SinkResult> ExportGroup::Write()
{
    std::vector<SinkResult> written;
    if (tickets_.empty())
        return written;
    std::vector<ExportResult> results = target_.Flush();
    written.reserve(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        written.push_back(SinkResultOf(std::move(results[i])));
        written.back().ticket = tickets_[i];
    }
    tickets_.clear();
    return written;
}

SinkResult ExportSink::Take(const MadeResponse& made)
{
    SinkResult taken;
    taken.held = true;
    taken.ticket = nextTicket_++;
    group_.Add(taken.ticket, made.text, made.identity, allowDuplicates_);
    return taken;
}

std::vector<SinkResult> ExportSink::Settle(bool all)
{
    return all || group_.Due() ? group_.Write() : std::vector<SinkResult>();
}

std::optional<DatabaseTarget> FormDatabase(const Form& form, const std::string& appPath, const std::string& iniFile,
                                           Status& refused)
{
    DatabaseTarget target;
    target.table = form.TableName();
    const DatabaseEngineInfo* engine = EngineOfValue(form.database);
    if (engine && !engine->IsFile()) {
        target.engine = engine->engine;
        target.location = form.database;
        return target;
    }
    const auto path = ExportFilePath(appPath, form.database, iniFile);
    if (!engine || !path || IsExportIndexName(*path)) {
        refused = Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\": Database: \"" +
                                                           ShownDatabase(form.database) +
                                                           "\" is neither a postgresql:// URI nor a file name allowed in "
                                                           "the program folder");
        return std::nullopt;
    }
    target.engine = engine->engine;
    target.location = *path;
    return target;
}

namespace {

// The table holds text; bytes that are no UTF-8 (an old form script's) are read as windows-1252,
// as everywhere else in the program: PostgreSQL refuses them, and a reader of the SQLite file
// could not show them.
std::string AsUtf8(std::string value)
{
    if (IsValidUtf8(value))
        return value;
    std::string out;
    out.reserve(value.size() + value.size() / 4);
    AppendUtf8ElseWindows1252(out, value);
    return out;
}

std::string HeadValue(std::string_view value)
{
    std::string out;
    for (const char c : value)
        if (c != '\0')
            out += c;
    return AsUtf8(std::move(out));
}

constexpr auto kRetryOpenAfter = std::chrono::seconds(10);

}  // namespace

struct FormSink::Target {
    std::optional<ExportTarget> exportFile;
    bool headingsCurrent = false;  // the header file holds the form's headings as they are now

    std::optional<DatabaseTarget> database;
    std::unique_ptr<FormTable> table;
    bool fitted = false;  // the table has a column for each of the form's headings as they are now
    Status refused;       // why the table cannot be written, for a while before it is tried again
    std::chrono::steady_clock::time_point refusedAt;

    // Responses waiting for their group's commit, with what the export file made of each (inFile:
    // its record waits in the export file's group for that).
    struct Held {
        std::size_t ticket;
        TableRow row;
        std::optional<SinkResult> file;
        bool inFile = false;
    };
    std::vector<Held> held;
    std::chrono::steady_clock::time_point oldest;
};

FormSink::FormSink(FormSet forms, std::string appPath, std::string iniFile, bool allowDuplicates,
                   PasswordSource password)
    : forms_(std::move(forms)), appPath_(std::move(appPath)), iniFile_(std::move(iniFile)),
      allowDuplicates_(allowDuplicates), password_(std::move(password))
{
}

FormSink::~FormSink()
{
    // Whatever was taken and not yet committed goes in now; nobody hears of it, but nothing taken
    // is dropped.
    for (auto& [form, target] : targets_)
        if (!target->held.empty())
            Commit(*target, forms_.forms[form]);
}

FormSink::Target* FormSink::TargetOf(std::size_t form, Status& refused)
{
    auto it = targets_.find(form);
    if (it != targets_.end())
        return it->second.get();
    const Form& f = forms_.forms[form];
    auto target = std::make_unique<Target>();
    if (f.ToExportFile()) {
        const auto path = ExportFilePath(appPath_, f.exportName, iniFile_);
        if (!path || IsExportIndexName(*path)) {
            refused = Status::Failure(StatusKind::Invalid, "form \"" + f.name + "\": Export: \"" + f.exportName +
                                                               "\" is not a file name allowed for export files");
            return nullptr;
        }
        target->exportFile.emplace(*path);
    }
    if (!f.database.empty()) {
        target->database = FormDatabase(f, appPath_, iniFile_, refused);
        if (!target->database)
            return nullptr;
    }
    return targets_.emplace(form, std::move(target)).first->second.get();
}

Status FormSink::OpenTable(Target& target, const Form& form)
{
    if (target.table && target.fitted)
        return {};
    const auto now = std::chrono::steady_clock::now();
    if (!target.refused.ok() && now - target.refusedAt < kRetryOpenAfter)
        return target.refused;
    Status status;
    if (!target.table)
        target.table = FormTable::Open(*target.database, password_, status);
    if (target.table)
        status = target.table->Fit(form.ColumnHeadings());
    if (!status.ok()) {
        target.refused = Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\": " + status.Text());
        target.refusedAt = now;
        return target.refused;
    }
    target.refused = {};
    target.fitted = true;
    return {};
}

std::vector<SinkResult> FormSink::FlushExport(Target& target)
{
    std::vector<SinkResult> rest;
    if (!target.exportFile || target.exportFile->Queued() == 0)
        return rest;
    std::vector<ExportResult> written = target.exportFile->Flush();
    std::size_t next = 0;
    for (Target::Held& h : target.held)
        if (h.inFile && !h.file && next < written.size())
            h.file = SinkResultOf(std::move(written[next++]));
    for (; next < written.size(); ++next)
        rest.push_back(SinkResultOf(std::move(written[next])));
    return rest;
}

void FormSink::Commit(Target& target, const Form& form)
{
    // The export file's records of the group first, in one write.
    FlushExport(target);
    if (!target.database) {
        for (Target::Held& h : target.held) {
            SinkResult result = h.file ? std::move(*h.file) : SinkResult{};
            if (!h.file) {
                result.outcome = Outcome::NotExported;
                result.status = Status::Failure(StatusKind::Invalid, "the response was not written");
            }
            result.ticket = h.ticket;
            settled_.push_back(std::move(result));
        }
        target.held.clear();
        return;
    }
    std::vector<TableRow> rows;
    rows.reserve(target.held.size());
    for (Target::Held& h : target.held)
        rows.push_back(std::move(h.row));
    std::vector<bool> added;
    Status inserted = target.table->Insert(rows, added);
    if (!inserted.ok())
        inserted = Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\": " + inserted.Text());
    for (std::size_t i = 0; i < target.held.size(); ++i) {
        const Target::Held& h = target.held[i];
        SinkResult result;
        result.ticket = h.ticket;
        if (h.file && h.file->outcome == Outcome::NotExported) {
            result = *h.file;
            result.ticket = h.ticket;
        } else if (!inserted.ok()) {
            result.outcome = Outcome::NotExported;
            result.status = inserted;
        } else {
            const bool newInFile = h.file && h.file->outcome == Outcome::Exported;
            result.outcome = added[i] || newInFile ? Outcome::Exported : Outcome::Duplicate;
            result.line = h.file ? h.file->line : 0;
            result.notice = h.file ? h.file->notice : std::string();
        }
        settled_.push_back(std::move(result));
    }
    target.held.clear();
}

SinkResult FormSink::Take(const MadeResponse& made)
{
    SinkResult taken;
    taken.outcome = Outcome::NotExported;
    if (!made.form || *made.form >= forms_.forms.size()) {
        taken.status = Status::Failure(StatusKind::Invalid, "the response was parsed by no form");
        return taken;
    }
    Form& form = forms_.forms[*made.form];
    Status refused;
    Target* target = TargetOf(*made.form, refused);
    if (!target) {
        taken.status = std::move(refused);
        return taken;
    }
    const FormRecord placed = PlaceFields(form, made.fields, made.extras);
    if (!placed.anyField) {
        std::string labels;
        for (const std::string& label : placed.ignored)
            labels += (labels.empty() ? "\"" : ", \"") + label + "\"";
        taken.status = Status::Failure(StatusKind::Invalid, "none of its labels (" + labels + ") is a field of form \"" +
                                                                form.name + "\", which ignores new fields");
        return taken;
    }
    std::vector<std::string> notices;
    if (!placed.added.empty()) {
        std::string labels;
        for (const std::string& label : placed.added)
            labels += (labels.empty() ? "\"" : ", \"") + label + "\"";
        notices.push_back("form \"" + form.name + "\": new field" + (placed.added.size() > 1 ? "s " : " ") + labels +
                          " added");
        if (const Status saved = SaveForm(iniFile_, form); !saved.ok())
            notices.push_back("form \"" + form.name + "\" could not be saved: " + saved.Text());
        target->headingsCurrent = false;
        // The responses held have the columns as they were: they go in before the table changes.
        if (!target->held.empty())
            Commit(*target, form);
        target->fitted = false;
    }
    bool inFile = false;
    if (target->exportFile) {
        if (!target->headingsCurrent) {
            std::string text;
            for (const std::string& heading : form.Headings())
                text.append(heading).append("\r\n");
            const std::string headerPath = HeaderFilePath(target->exportFile->path());
            const auto now = ReadWholeProfile(headerPath);
            if (!now || *now != text) {
                if (const Status written = WriteWholeProfile(headerPath, text); !written.ok())
                    notices.push_back(headerPath + " could not be written: " + written.Text());
            }
            target->headingsCurrent = true;
        }
        target->exportFile->Add(placed.record, made.identity, allowDuplicates_);
        inFile = true;
    }
    std::string notice;
    for (const std::string& n : notices)
        (notice += notice.empty() ? "" : "; ") += n;
    if (!target->database) {
        if (!inFile) {
            taken.status = Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\" has neither Export nor Database");
            return taken;
        }
        return Hold(*target, form, TableRow{}, std::move(notice));
    }
    if (const Status opened = OpenTable(*target, form); !opened.ok()) {
        // The export file takes the record all the same, now.
        std::optional<SinkResult> file;
        if (std::vector<SinkResult> rest = FlushExport(*target); inFile && !rest.empty())
            file = std::move(rest.back());
        if (file && !file->notice.empty())
            notice = file->notice + (notice.empty() ? "" : "; ") + notice;
        taken = file && file->outcome == Outcome::NotExported ? *file : SinkResult{};
        if (taken.outcome != Outcome::NotExported) {
            taken.outcome = Outcome::NotExported;
            taken.status = opened;
        }
        taken.notice = std::move(notice);
        return taken;
    }
    TableRow row;
    row.values.reserve(placed.values.size());
    for (const std::string& v : placed.values)
        row.values.push_back(AsUtf8(v));
    row.received = HeadValue(made.head.received);
    row.sender = HeadValue(made.head.from);
    row.subject = HeadValue(made.head.subject);
    row.messageId = HeadValue(made.head.messageId);
    row.identity = made.identity;
    return Hold(*target, form, std::move(row), std::move(notice));
}

// Holds a response for its group's commit (the export file's and the table's).
SinkResult FormSink::Hold(Target& target, const Form& form, TableRow row, std::string notice)
{
    if (target.held.empty())
        target.oldest = std::chrono::steady_clock::now();
    SinkResult taken;
    taken.held = true;
    taken.ticket = nextTicket_++;
    taken.notice = std::move(notice);
    target.held.push_back({taken.ticket, std::move(row), std::nullopt, target.exportFile.has_value()});
    // An export file alone is written record by record in a run that can be cancelled, as the
    // export file's sink is.
    const bool fileFull = target.exportFile && target.exportFile->QueuedBytes() >= ExportGroup::kBytes;
    if (target.held.size() >= kGroupRows || fileFull || (eachRecord_ && !target.database))
        Commit(target, form);
    return taken;
}

std::vector<SinkResult> FormSink::Settle(bool all)
{
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::chrono::duration<double>(kGroupSeconds);
    for (auto& [form, target] : targets_)
        if (!target->held.empty() && (all || target->held.size() >= kGroupRows || now - target->oldest >= wait))
            Commit(*target, forms_.forms[form]);
    std::vector<SinkResult> settled;
    settled.swap(settled_);
    return settled;
}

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
    auto make = [&](std::size_t i) {
        const BatchSource& source = sources[i];
        try {
            if (!source.refused.ok())
                return Failure(Outcome::Unreadable, source.refused);
            if (options.forms) {
                // Forms choose by the raw header block first: the message is decoded only for the form that takes it.
                if (!source.message)
                    return FromRead(ReadWholeFile(source.path, std::string::npos,
                                                  source.listed ? Links::Refuse : Links::Follow),
                                    options, sink);
                const MboxIndex& mailbox = *mailboxes.at(source.path);
                if (*source.message >= mailbox.count())
                    return Failure(Outcome::Unreadable, mailbox.status().ok()
                                                            ? Status::Failure(StatusKind::Invalid, "the mailbox has changed")
                                                            : mailbox.status());
                return FromRead(mailbox.message(*source.message), options, sink);
            }
            if (!source.message)
                return FromFile(
                    LoadEmail(source.path, options.settings, source.listed ? Links::Refuse : Links::Follow), options,
                    sink);
            const MboxIndex& mailbox = *mailboxes.at(source.path);
            if (*source.message >= mailbox.count())
                return Failure(Outcome::Unreadable,
                               mailbox.status().ok()
                                   ? Status::Failure(StatusKind::Invalid, "the mailbox has changed")
                                   : mailbox.status());
            return FromFile(LoadMailboxMessage(mailbox, *source.message, options.settings), options, sink);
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
