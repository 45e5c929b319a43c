#include "cli/parse_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/qt_twin.h"
#include "cli/version.h"
#include "core/apppath.h"
#include "core/appinfo.h"
#include "core/fileio.h"
#include "core/orderedwork.h"
#include "core/profile.h"
#include "core/readahead.h"
#include "core/settings.h"
#ifdef KESTRUNE_CLI_WITH_QT
#include "app/platform/shortdate.h"
#endif
#include "core/text.h"
#include "core/textsource.h"
#include "extract/exportfile.h"
#include "extract/exportindex.h"
#include "extract/responsetext.h"
#include "input/emailtext.h"
#include "input/mailbox.h"
#include "input/mailmessage.h"
#include "parse/parser.h"

namespace kestrune::cli {
namespace {

constexpr const char* kParseAbout = R"(Parses mailto form responses the way the parse window does, one record per input.

Each FILE (standard input when none is given, or for "-") is read whole, to its end, and
loaded as the parse window loads it:
- an e-mail message (a file that begins with a mail header block) is decoded as a mail
  program shows it: quoted-printable and base64 undone, its charset converted to UTF-8,
  format=flowed lines joined, encoded headers decoded. The response is the first text
  part, text attachment (such as POSTDATA.ATT or form.txt) or URL-encoded part that holds
  the starting field label, else the first plain-text part; an HTML-only message is read
  as its text. The label is looked for in that part, never in the headers;
- an mbox mailbox gives one record per message, in order, and so does a Maildir folder
  (one holding cur and new) given as FILE, its messages in delivery order;
- any other text is read as it stands, except that text that is not UTF-8 is read as
  windows-1252; one of over 4 MB whose whole is the response and that is not exported is
  parsed as it is read, never held whole. Everything written is UTF-8.
Line breaks become CR LF, and the response section is selected: from the first exact
occurrence of the starting field label to the end, or the whole text (of a message: its
body) with --whole or when no label is set.
The record is written to standard output followed by CR LF. A message that cannot be read
whole is still parsed; what could not be decoded is said on standard error. Failures name
the file and, in a mailbox, the message: "FILE: message 7: ...".

Settings come from kestrune.ini in the program folder ($KESTRUNE_HOME when set); each option
overrides one of them for this run. Nothing is written to the configuration file.
)";

constexpr const char* kParseAfter = R"(Exit status: 0 when every input gave a record, 1 when one or more failed, 2 for bad usage.
)";

struct Options {
    std::optional<std::string> ini, endTag, labelEnd, filler, startField, exportName;
    std::optional<bool> date;
    bool whole = false;
    bool listing = false;
    bool raw = false;
    bool allowDuplicates = false;
    bool summary = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

std::vector<Option> ParseOptionList(Options& o)
{
    return {
        {"--ini", "PATH", "read the settings from PATH instead", StoreIn(o.ini)},
        {"--end-tag", "TEXT", "the text ending each pair: \"&\" URL-encoded, '' one pair per line", StoreIn(o.endTag)},
        {"--label-end", "TEXT", "the character ending each label (normally \"=\")", StoreIn(o.labelEnd)},
        {"--filler", "TEXT", "the character standing for a space in URL-encoded text", StoreIn(o.filler)},
        {"--start-field", "TEXT", "the label at which the response section begins", StoreIn(o.startField)},
        {"--date", "", "put today's date in front as a field of its own, or not", [&o](std::string) { o.date = true; }},
        {"--no-date", "", "", [&o](std::string) { o.date = false; }},
        {"--whole", "", "parse the whole text, ignoring the starting field label", StoreIn(o.whole)},
        {"--listing", "", "write the aligned listing instead of the record", StoreIn(o.listing)},
        {"--raw", "", "read every FILE as bytes: no mail decoding, no mailboxes", StoreIn(o.raw)},
        {"--export", "NAME",
         "append the records to the export file NAME in the program folder,\n"
         "leaving out responses already exported to it: the identities of\n"
         "exported responses (the Message-ID, else a hash of the response\n"
         "section) are kept in an index beside it (NAME with .idx)",
         StoreIn(o.exportName)},
        {"--allow-duplicates", "", "with --export, export every response, even one already exported",
         StoreIn(o.allowDuplicates)},
        {"--summary", "",
         "say on standard error how many records were exported, how many\n"
         "responses were skipped as duplicates and how many inputs failed",
         StoreIn(o.summary)},
        {"--help", "", "show this help, or the version", StoreIn(o.help), 'h'},
        {"--version", "", "", StoreIn(o.version)},
    };
}

LoadedEmail RawText(std::string bytes)
{
    LoadedEmail text;
    text.text = NormalizeLineBreaks(std::move(bytes));
    return text;
}

std::string ReadFailure(const FileReadResult& read)
{
    return read.status.kind() == StatusKind::System ? read.status.Text() : std::string(kCannotReadFile);
}

constexpr std::string_view kFileChangedWhileRead = "the file grew shorter while it was read";

// Mailboxes bigger than this are read message by message instead of whole.
constexpr std::uint64_t kStreamMailboxAbove = std::uint64_t(16) << 20;
// Plain texts bigger than this are parsed as they are read, never held whole.
constexpr std::uint64_t kStreamTextAbove = std::uint64_t(4) << 20;
// How much of a text's start tells whether it is a message or a mailbox: the longest header
// block a message is looked for in, and room for a "From " line before it.
constexpr std::size_t kTextStartLooked = std::size_t(2) << 20;

// Reads each FILE whole, except a big mbox file and (when textsMayStream) a big text that is not
// a message, which it only notes: those are streamed.
class InputReader {
public:
    InputReader(bool raw, bool textsMayStream) : raw_(raw), textsMayStream_(textsMayStream) {}

    FileReadResult operator()(const std::string& file)
    {
        if (file == "-")
            return ReadWholeDescriptor(0);
        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) > kStreamTextAbove) {
            if (!raw_ && static_cast<std::uint64_t>(st.st_size) > kStreamMailboxAbove && IsMboxFile(file)) {
                note(streamed_, file);
                return {};
            }
            if (textsMayStream_ && IsPlainText(file)) {
                note(streamedTexts_, file);
                return {};
            }
        }
        return ReadFileToEnd(file);
    }

    bool streamed(const std::string& file) { return noted(streamed_, file); }
    bool streamedText(const std::string& file) { return noted(streamedTexts_, file); }

private:
    // A text that loading would take as it is: neither a message nor a mailbox.
    bool IsPlainText(const std::string& file) const
    {
        if (raw_)
            return true;
        FileSource source = FileSource::Open(file);
        std::string start;
        source.Append(start, kTextStartLooked);
        return source.status().ok() && !LooksLikeMbox(start) && !LooksLikeMessage(start);
    }

    void note(std::set<std::string>& files, const std::string& file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files.insert(file);
    }
    bool noted(const std::set<std::string>& files, const std::string& file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return files.count(file) != 0;
    }

    const bool raw_;
    const bool textsMayStream_;
    std::mutex mutex_;
    std::set<std::string> streamed_;
    std::set<std::string> streamedTexts_;
};

// One message of a mailbox, decoded and parsed on a worker thread.
struct MessageOutcome {
    std::string out;       // for standard output
    std::string exported;  // the record, for the export file
    std::string identity;  // what identifies the response in the export file's index
    std::vector<std::string> problems;
    std::string failure;  // why it gave no record; empty when it gave one
};

class ParseRun {
public:
    ParseRun(const Options& o, const ParseSettings& settings, std::optional<std::string> exportPath, std::string dateText)
        : o_(o), settings_(settings), exportPath_(std::move(exportPath)), dateText_(std::move(dateText))
    {
        if (exportPath_)
            target_ = std::make_unique<ExportTarget>(*exportPath_);
    }

    int run()
    {
        // Files are read ahead on the other cores while this thread parses and writes, in order.
        // Each is read to its end, whatever size the system gives it.
        // A text is streamed only where the whole of it is the response, and no index entry needs
        // a hash of it all.
        InputReader reader(o_.raw, !exportPath_ && (o_.whole || TrimSpaces(settings_.StartField).empty()));
        ReadAhead::Options readOptions;
        readOptions.readInTurn = [](std::string_view file) { return file == "-"; };
        ReadAhead inputs(o_.files, [&reader](const std::string& file) { return reader(file); }, readOptions);
        for (const std::string& file : o_.files) {
            const std::string name = file == "-" ? "standard input" : file;
            FileReadResult read = inputs.take();
            // Memory running out for one input fails that input only: the others go on, and what
            // was written stays written.
            try {
                take(name, file, std::move(read), reader);
            } catch (const std::bad_alloc&) {
                fail(name, std::strerror(ENOMEM));
            }
        }
        if (!out_.finish())
            status_ = 1;
        if (o_.summary)
            Output::say(std::to_string(exportedCount_) + " exported, " + std::to_string(duplicateCount_) +
                        " skipped as duplicates, " + std::to_string(failedCount_) + " failed");
        return status_;
    }

private:
    void take(const std::string& name, const std::string& file, FileReadResult read, InputReader& reader)
    {
        if (reader.streamedText(file)) {
            if (parseStreamed(name, file))
                return;
            read = ReadFileToEnd(file);  // these settings need the text whole
        }
        {
            if (o_.raw) {
                if (read.status.kind() == StatusKind::System)
                    fail(name, read.status.Text());
                else
                    parseHere(name, RawText(std::move(read.bytes)));
            } else if (read.status.code() == EISDIR && IsMaildir(file)) {
                parseMaildir(name, file);
            } else if (read.status.kind() == StatusKind::System) {
                fail(name, read.status.Text());
            } else if (reader.streamed(file)) {
                parseMboxFile(name, file);
            } else if (LooksLikeMbox(read.bytes)) {
                parseMboxInMemory(name, read.bytes);
            } else {
                LoadedEmail email = LoadEmailText(std::move(read.bytes), settings_.StartField);
                for (const std::string& problem : email.problems)
                    Output::say(name, problem);
                parseHere(name, email);
            }
        }
    }

    void fail(const std::string& name, std::string_view message)
    {
        Output::say(name, message);
        status_ = 1;
        ++failedCount_;
    }

    // Parses into the given outputs; returns why it failed, or nothing. When exporting, identity
    // is set to what identifies the response in the index.
    std::optional<std::string> parse(const LoadedEmail& email, TextOut& listing, TextOut& record,
                                     std::string& identity) const
    {
        const auto response = ResponseToParse(email, settings_, o_.whole);
        if (!response)
            return std::string(kMsgHighlightResponse);
        if (exportPath_)
            identity = response->Identity();
        ParseSettings run = settings_;
        const ParseFailure failure = ParseSelectionTo(response->text, run, dateText_, {}, listing, record);
        if (failure != ParseFailure::None)
            return std::string(FailureMessage(failure));
        return std::nullopt;
    }

    // One text on this thread: listing and record stream to standard output as they are made; an
    // exported record is collected first, so that it reaches its file in one write.
    void parseHere(const std::string& name, const LoadedEmail& email)
    {
        const TextOut::Writer toStdout = [this](std::string_view bytes) { out_.write(bytes); };
        std::string exported;
        TextOut listing = o_.listing ? TextOut(toStdout) : TextOut();
        TextOut record = exportPath_ ? TextOut(exported) : o_.listing ? TextOut() : TextOut(toStdout);
        std::string identity;
        if (const auto failure = parse(email, listing, record, identity))
            return fail(name, *failure);
        finishRecord(exported, identity);
    }

    // A big text parsed as it is read; false when the settings need it whole (nothing written).
    bool parseStreamed(const std::string& name, const std::string& file)
    {
        FileSource source = FileSource::Open(file);
        if (!source.status().ok()) {
            fail(name, source.status().Text());
            return true;
        }
        const TextOut::Writer toStdout = [this](std::string_view bytes) { out_.write(bytes); };
        TextOut listing = o_.listing ? TextOut(toStdout) : TextOut();
        TextOut record = o_.listing ? TextOut() : TextOut(toStdout);
        ParseSettings run = settings_;
        const StreamOutcome outcome = ParseStreamTo(source, !o_.raw, run, dateText_, listing, record);
        if (!outcome.streamed)
            return false;
        if (!outcome.status.ok())
            fail(name, outcome.status.kind() == StatusKind::ShortRead ? std::string(kFileChangedWhileRead)
                                                                      : outcome.status.Text());
        else if (outcome.failure != ParseFailure::None)
            fail(name, FailureMessage(outcome.failure));
        else
            finishRecord({}, {});
        return true;
    }

    void finishRecord(const std::string& exported, const std::string& identity)
    {
        if (target_) {
            const ExportResult result = target_->Export(exported, identity, o_.allowDuplicates);
            if (result.status == ExportStatus::Failed)
                fail(*exportPath_, result.failure.Text());
            else if (result.status == ExportStatus::Duplicate)
                ++duplicateCount_;
            else
                ++exportedCount_;
            return;
        }
        if (!o_.listing)
            out_.write(kCrLf);
        ++exportedCount_;
    }

    MessageOutcome parseMessage(FileReadResult read) const
    {
        try {
            return parseMessageOrThrow(std::move(read));
        } catch (const std::bad_alloc&) {
            MessageOutcome outcome;
            outcome.failure = std::strerror(ENOMEM);
            return outcome;
        }
    }

    MessageOutcome parseMessageOrThrow(FileReadResult read) const
    {
        MessageOutcome outcome;
        if (!read.ok()) {
            outcome.failure = ReadFailure(read);
            return outcome;
        }
        const LoadedEmail email = LoadEmailText(std::move(read.bytes), settings_.StartField);
        outcome.problems = email.problems;
        TextOut listing = o_.listing ? TextOut(outcome.out) : TextOut();
        TextOut record = exportPath_ ? TextOut(outcome.exported) : o_.listing ? TextOut() : TextOut(outcome.out);
        if (auto failure = parse(email, listing, record, outcome.identity)) {
            outcome.failure = std::move(*failure);
            outcome.out.clear();
        }
        return outcome;
    }

    // Makes messages first to first + count - 1 on the worker threads and writes them in order.
    // Workers take them a group at a time: a hand-over between threads costs more than a small
    // message.
    void parseMessages(const std::string& name, std::size_t first, std::size_t count,
                       const std::function<FileReadResult(std::size_t)>& readMessage)
    {
        constexpr std::size_t kGroup = 32;
        const std::size_t groups = (count + kGroup - 1) / kGroup;
        OrderedWork<std::vector<MessageOutcome>> work(
            groups,
            [&](std::size_t g) {
                std::vector<MessageOutcome> outcomes;
                for (std::size_t i = g * kGroup; i < count && i < (g + 1) * kGroup; ++i)
                    outcomes.push_back(parseMessage(readMessage(i)));
                return outcomes;
            },
            ReadAhead::DefaultThreads(), 8);
        std::size_t index = first;
        for (std::size_t g = 0; g < groups; ++g) {
            for (const MessageOutcome& outcome : work.take()) {
                const std::string messageName = name + ": message " + std::to_string(++index);
                for (const std::string& problem : outcome.problems)
                    Output::say(messageName, problem);
                if (!outcome.failure.empty()) {
                    fail(messageName, outcome.failure);
                    continue;
                }
                out_.write(outcome.out);
                finishRecord(outcome.exported, outcome.identity);
            }
        }
    }

    void parseMaildir(const std::string& name, const std::string& folder)
    {
        Status listed;
        const std::vector<std::string> files = MaildirMessages(folder, listed);
        if (!listed.ok())
            return fail(name, listed.Text());
        parseMessages(name, 0, files.size(), [&files](std::size_t i) { return ReadFileToEnd(files[i]); });
    }

    void parseMboxInMemory(const std::string& name, std::string_view bytes)
    {
        std::vector<MboxScanner::Range> ranges;
        MboxScanner scanner(bytes);
        while (const auto range = scanner.next())
            ranges.push_back(*range);
        parseMessages(name, 0, ranges.size(), [&](std::size_t i) {
            FileReadResult read;
            read.bytes = MboxMessageBytes(bytes.substr(ranges[i].begin, ranges[i].end - ranges[i].begin));
            return read;
        });
    }

    // A big mailbox: found a batch of messages at a time, each read alone, so that only a few
    // messages are ever in memory.
    void parseMboxFile(const std::string& name, const std::string& file)
    {
        constexpr std::size_t kBatch = 4096;
        MboxScanner scanner(file);
        std::vector<MboxScanner::Range> ranges;
        std::size_t done = 0;
        for (bool more = true; more;) {
            ranges.clear();
            while (ranges.size() < kBatch) {
                const auto range = scanner.next();
                if (!range) {
                    more = false;
                    break;
                }
                ranges.push_back(*range);
            }
            parseMessages(name, done, ranges.size(), [&](std::size_t i) {
                FileReadResult read = ReadMboxRange(scanner.fd(), ranges[i]);
                if (read.ok())
                    read.bytes = MboxMessageBytes(read.bytes);
                return read;
            });
            done += ranges.size();
        }
        if (!scanner.status().ok())
            fail(name, scanner.status().Text());
    }

    const Options& o_;
    const ParseSettings& settings_;
    const std::optional<std::string> exportPath_;
    const std::string dateText_;
    std::unique_ptr<ExportTarget> target_;
    Output out_;
    int status_ = 0;
    std::size_t exportedCount_ = 0, duplicateCount_ = 0, failedCount_ = 0;
};

}  // namespace

int RunParse(const std::vector<std::string>& args, [[maybe_unused]] char** argv)
{
    Options o;
    const std::vector<Option> options = ParseOptionList(o);
    o.files = ParseOptions(args, options);
    if (o.help || o.version) {
        Output out;
        if (o.help)
            out.write(HelpText({kParseUsage, kParseAbout, kParseAfter}, options));
        else
            PrintVersion(out);
        return out.finish() ? 0 : 1;
    }

    const std::string appPath = ResolveAppPath();
    const std::string iniFile = o.ini ? *o.ini : IniFileFor(appPath);
    if (const auto refusal = ProfileRefusal(iniFile))
        Output::say(iniFile, "the configuration file is not read, " + *refusal + "; the default settings are used");
    ParseSettings settings = LoadParseSettings(iniFile);
    if (o.endTag)
        settings.EndTag = *o.endTag;
    if (o.labelEnd)
        settings.LabelEnd = *o.labelEnd;
    if (o.filler)
        settings.Filler = *o.filler;
    if (o.startField)
        settings.StartField = *o.startField;
    if (o.date)
        settings.DateOption = *o.date ? 1 : 0;

    if (settings.LabelEnd.empty())
        throw UsageError("Label End is empty: give the character that marks the end of the label "
                          "with --label-end");
    if (!IsOneCharacter(settings.LabelEnd))
        throw UsageError(std::string(kMsgLabelEndTooLong));
    if (const std::string_view never = SettingsNeverFindAField(settings); !never.empty()) {
        Output::say(never);
        return 1;
    }

    std::optional<std::string> exportPath;
    if (o.exportName) {
        exportPath = ExportFilePath(appPath, *o.exportName, iniFile);
        if (!exportPath)
            throw UsageError("export file name must stay inside the program folder, be one line and not name the "
                              "configuration file: " + *o.exportName);
    }

    if (o.files.empty())
        o.files.emplace_back("-");
    std::string dateText;
    if (settings.dateField()) {
#ifdef KESTRUNE_CLI_WITH_QT
        dateText = TodayShortDate();
#else
        return RunInQtTwin(argv);  // the date in the user's format comes from the desktop libraries
#endif
    }

    return ParseRun(o, settings, exportPath, dateText).run();
}

}  // namespace kestrune::cli
