// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sinks a run of the intake writes to: standard output (or any writer), one export file, or
// each form's export file, header file and database table; and the one place a run's target is
// made into its sink (MakeSink), for kestrune-cli and the window alike.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms.h"
#include "extract/exportindex.h"
#include "intake/intake.h"
#include "intake/runcontext.h"
#include "parse/formrecord.h"
#include "store/formtable.h"

namespace kestrune {

// Responses written out as they are made: the record and CR LF, or the listing.
class WriterSink : public IntakeSink {
public:
    WriterSink(TextOut::Writer writer, bool listing) : writer_(std::move(writer)), listing_(listing) {}
    bool WantsListing() const override { return listing_; }
    TextOut::Writer Direct() override { return writer_; }
    SinkResult Take(const ParsedResponse& made) override;

private:
    TextOut::Writer writer_;
    const bool listing_;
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
    // The sink of its own export file.
    ExportSink(const std::string& path, bool allowDuplicates)
        : own_(std::make_unique<ExportTarget>(path)), group_(*own_), allowDuplicates_(allowDuplicates)
    {
    }
    bool WantsIdentity() const override { return true; }
    SinkResult Take(const ParsedResponse& made) override;
    void SetCancellable(bool cancellable) override { group_.eachRecord = cancellable; }
    std::vector<SinkResult> Settle(bool all) override;

private:
    std::unique_ptr<ExportTarget> own_;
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
    SinkResult Take(const ParsedResponse& made) override;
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
    // The steps of taking a response: the form given the fields new to it, the record added to
    // the export file's group (its header file first brought up to date), the row held for the
    // table's group.
    void AddFields(Target& target, const Form& form, const std::vector<std::string>& added,
                   std::vector<std::string>& notices);
    void ToExportFile(Target& target, const Form& form, const std::string& record, const std::string& identity,
                      std::vector<std::string>& notices);
    SinkResult ToTable(Target& target, const Form& form, const FormRecord& placed, const ParsedResponse& made,
                       bool inFile, std::string notice);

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

// What an export file made of a record, as a sink's result.
SinkResult SinkResultOf(ExportResult result);

// Takes one response and, when its sink holds it for a group, commits the group at once: the
// result is the response's own (F8 in the parse window).
SinkResult TakeNow(IntakeSink& sink, const ParsedResponse& made);

// How a run's sink is made, beyond its target.
struct SinkOptions {
    bool allowDuplicates = false;
    bool listing = false;     // standard output: the listing, not the record
    TextOut::Writer out;      // standard output: where the text goes
    PasswordSource password;  // a form's PostgreSQL database's, found before the run began
};

// The one sink of a run to context.target, for kestrune-cli and the window alike. It points
// options at the settings and date of the context and, for a target by forms, at context.forms,
// which must outlive the run.
std::unique_ptr<IntakeSink> MakeSink(const RunContext& context, IntakeOptions& options, SinkOptions sink);

}  // namespace kestrune
