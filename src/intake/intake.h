#pragma once
// The intake: messages taken from their sources, each one's response chosen and parsed on worker
// threads, a few ahead, and handed to a sink on the calling thread in the order of the sources.
// kestrune-cli parse, watch and fetch, and the window's Parse All, folder watch and mail fetch
// all take messages through it, so one input gives the same outcome and text everywhere.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/forms.h"
#include "core/settings.h"
#include "extract/exportindex.h"
#include "intake/formroute.h"
#include "intake/outcome.h"
#include "intake/sources.h"
#include "layout/layout.h"
#include "parse/parser.h"
#include "parse/textout.h"
#include "store/formtable.h"

namespace kestrune {

struct IntakeOptions {
    ParseSettings settings;
    std::string dateText;  // the date field's text when the settings put one in front
    bool whole = false;    // parse a message's whole body, ignoring the starting field label
    bool raw = false;      // take every file as bytes: no mail decoding, no mailboxes
    unsigned threads = 0;  // worker threads loading and parsing; 0: as many as the cores
    // With forms, each message goes by a form: the one given (onlyForm, an index into
    // forms->forms), else the first that takes it; a message none takes is NotAForm. The forms
    // must not change while the run lasts (a FormSink changes its own copy).
    const FormSet* forms = nullptr;
    std::optional<std::size_t> onlyForm;
};

// One response made on a worker: what its sink asked for.
struct MadeResponse {
    std::string text;      // the record, or the listing for a sink that takes listings
    std::string identity;  // what identifies it in an export file's index, when asked for
    // Parsed by a form: its index, the fields by label (text is then the listing) and the
    // values of its extras.
    std::optional<std::size_t> form;
    FieldsOutcome fields;
    std::vector<std::string> extras;
    MessageHead head;  // for a form's database table
    Layout layout = Layout::Auto;  // the layout it was read as (Auto: a text read as it stands)
    std::string source;            // the path, or "path: message N", it came from
};

// What became of a response handed to a sink.
struct SinkResult {
    Outcome outcome = Outcome::Written;
    Status status;          // why, for NotExported
    std::size_t line = 0;   // the record's line in the export file when Exported
    std::string notice;     // said beside the outcome, no failure (a stale index)
    // Held back by a sink that commits in groups: the outcome comes later from Settle(), with
    // this ticket.
    bool held = false;
    std::size_t ticket = 0;
};

// Where the intake's responses go.
class IntakeSink {
public:
    virtual ~IntakeSink() = default;
    // Whether it takes the aligned listing rather than the record.
    virtual bool WantsListing() const { return false; }
    // Whether it needs each response's identity (an export file's index).
    virtual bool WantsIdentity() const { return false; }
    // Whether it takes the fields by label (MadeResponse::fields) rather than text.
    virtual bool WantsFields() const { return false; }
    // A sink that can take a response while it is made (standard output) gives its writer, so
    // that a big response is never held whole; empty when it takes responses made.
    virtual TextOut::Writer Direct() { return {}; }
    // Takes one response (made.text empty when it went through Direct()).
    virtual SinkResult Take(const MadeResponse& made) = 0;
    // Told as a run begins: whether it can be cancelled. An export file is then written record
    // by record, each before the next is taken, so that a cancel stops right after the record
    // being written; else in groups.
    virtual void SetCancellable(bool /*cancellable*/) {}
    // The results held back so far whose group is now committed or failed, each with its ticket;
    // all: commits whatever is held first (the end of a run). A response is counted exported
    // only once it is committed.
    virtual std::vector<SinkResult> Settle(bool /*all*/) { return {}; }
};

// Records held for an export file and appended together: at 1,000 of them or 1 MB, after a
// quarter of a second, or when asked; each with the ticket its sink gave.
class ExportGroup {
public:
    explicit ExportGroup(ExportTarget& target) : target_(target) {}
    ExportTarget& target() { return target_; }
    void Add(std::size_t ticket, std::string_view record, const std::string& identity, bool allowDuplicates);
    bool Due() const;
    // What became of each record added since the last time, with its ticket.
    std::vector<SinkResult> Write();
    bool empty() const { return tickets_.empty(); }

    bool eachRecord = false;  // a group of one record, in a run that can be cancelled
    static constexpr std::size_t kRecords = 1000;
    static constexpr std::size_t kBytes = std::size_t(1) << 20;
    static constexpr std::chrono::milliseconds kWait{250};

private:
    ExportTarget& target_;
    std::vector<std::size_t> tickets_;
    std::chrono::steady_clock::time_point oldest_;
};

// The export file's sink: each record appended unless its response is already there, in groups
// (ExportGroup) whose outcomes are told once the group is written.
class ExportSink : public IntakeSink {
public:
    ExportSink(ExportTarget& target, bool allowDuplicates) : group_(target), allowDuplicates_(allowDuplicates) {}
    bool WantsIdentity() const override { return true; }
    SinkResult Take(const MadeResponse& made) override;
    void SetCancellable(bool cancellable) override { group_.eachRecord = cancellable; }
    std::vector<SinkResult> Settle(bool all) override;

private:
    ExportGroup group_;
    const bool allowDuplicates_;
    std::size_t nextTicket_ = 0;
};

// The sink of responses parsed by forms: each record placed by its form's fields and appended to
// the form's export file, its header file written from the form's headings, and added to its
// database table, where it has one, in groups of a transaction each. A label a form does not know
// is added to it as NewFields says: the form is saved, its header file rewritten and its table
// given the column.
class FormSink : public IntakeSink {
public:
    // forms: this sink's own copy, changed as fields are added. password: for a PostgreSQL
    // database that libpq finds no password for.
    FormSink(FormSet forms, std::string appPath, std::string iniFile, bool allowDuplicates,
             PasswordSource password = {});
    ~FormSink() override;
    bool WantsIdentity() const override { return true; }
    SinkResult Take(const MadeResponse& made) override;
    void SetCancellable(bool cancellable) override { eachRecord_ = cancellable; }
    std::vector<SinkResult> Settle(bool all) override;
    const FormSet& forms() const { return forms_; }

    // Responses a group holds before it is committed, and the longest a response waits for its group.
    static constexpr std::size_t kGroupRows = 1000;
    static constexpr double kGroupSeconds = 1.0;

private:
    struct Target;
    Target* TargetOf(std::size_t form, Status& refused);
    Status OpenTable(Target& target, const Form& form);
    void Commit(Target& target, const Form& form);
    SinkResult Hold(Target& target, const Form& form, TableRow row, std::string notice);
    // Writes the export file's group; each response held hears its result, the rest are returned.
    std::vector<SinkResult> FlushExport(Target& target);

    FormSet forms_;
    const std::string appPath_, iniFile_;
    const bool allowDuplicates_;
    PasswordSource password_;
    std::map<std::size_t, std::unique_ptr<Target>> targets_;
    std::size_t nextTicket_ = 0;
    std::vector<SinkResult> settled_;
    bool eachRecord_ = false;  // see SetCancellable
};

// Where a form's database is: its SQLite file in the program folder, or its PostgreSQL URI, and
// the table; nothing, and why in refused, when Database= names no file allowed there.
std::optional<DatabaseTarget> FormDatabase(const Form& form, const std::string& appPath, const std::string& iniFile,
                                           Status& refused);

using OutcomeHandler = std::function<void(const IntakeOutcome&)>;

// Takes the messages of the list in order (Parse All, a watched folder, fetched mail): each is
// loaded and parsed on the workers and handed to the sink here. onOutcome hears each outcome on
// the calling thread. Once cancel is set, no further response goes to the sink: the one being
// written is finished first, and the rest are not heard of (the counts say cancelled).
IntakeCounts RunIntake(const std::vector<BatchSource>& sources, const IntakeOptions& options, IntakeSink& sink,
                       const OutcomeHandler& onOutcome, const std::atomic<bool>* cancel = nullptr);

// Takes the paths named to kestrune-cli in order ("-" for standard input): each is what
// SourceReader finds it to be, and gives one response, or one per message of a mailbox or Maildir.
// Files are read ahead on the other cores.
IntakeCounts RunIntake(const std::vector<std::string>& paths, const IntakeOptions& options, IntakeSink& sink,
                       const OutcomeHandler& onOutcome, const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrune
