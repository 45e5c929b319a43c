// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/formsink.h"

#include <chrono>
#include <memory>
#include <utility>

#include "core/profile.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "extract/extractreader.h"
#include "parse/formrecord.h"
#include "store/databases.h"

namespace kestrune {

SinkResult WriterSink::Take(const ParsedResponse& made)
{
    writer_(made.Text(listing_));
    if (!listing_)
        writer_("\r\n");
    return {};
}

std::unique_ptr<IntakeSink> MakeSink(const RunContext& context, IntakeOptions& options, SinkOptions sink)
{
    options.settings = context.settings;
    options.dateText = context.dateText;
    options.forms = nullptr;
    options.onlyForm.reset();
    switch (context.target.kind) {
    case IntakeTarget::Kind::StandardOutput: return std::make_unique<WriterSink>(std::move(sink.out), sink.listing);
    case IntakeTarget::Kind::ExportFile:
        return std::make_unique<ExportSink>(context.target.exportPath, sink.allowDuplicates);
    case IntakeTarget::Kind::OneForm:
        if (const Form* form = context.forms.Find(context.target.form))
            options.onlyForm = static_cast<std::size_t>(form - context.forms.forms.data());
        break;
    case IntakeTarget::Kind::ByForm: break;
    }
    options.forms = &context.forms;
    return std::make_unique<FormSink>(context.forms, context.appPath, context.iniFile, sink.allowDuplicates,
                                      std::move(sink.password));
}

SinkResult TakeNow(IntakeSink& sink, const ParsedResponse& made)
{
    SinkResult result = sink.Take(made);
    if (!result.held)
        return result;
    std::string notice = std::move(result.notice);
    for (SinkResult& settled : sink.Settle(true))
        if (settled.ticket == result.ticket)
            result = std::move(settled);
    if (result.held) {
        result.held = false;
        result.outcome = Outcome::NotExported;
        result.status = Status::Failure(StatusKind::Invalid, "the response was not committed");
    }
    if (!notice.empty())
        result.notice = result.notice.empty() ? notice : notice + "; " + result.notice;
    return result;
}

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

SinkResult ExportSink::Take(const ParsedResponse& made)
{
    SinkResult taken;
    taken.held = true;
    taken.ticket = nextTicket_++;
    group_.Add(taken.ticket, made.record, made.identity, allowDuplicates_);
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
    if (!target.table) {
        Result<std::unique_ptr<FormTable>> opened = FormTable::Open(*target.database, password_);
        status = opened.status();
        target.table = std::move(opened).value();
    }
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

namespace {

// "\"a\", \"b\"": the labels as a sentence names them.
std::string QuotedLabels(const std::vector<std::string>& labels)
{
    std::string text;
    for (const std::string& label : labels)
        text += (text.empty() ? "\"" : ", \"") + label + "\"";
    return text;
}

}  // namespace

void FormSink::AddFields(Target& target, const Form& form, const std::vector<std::string>& added,
                         std::vector<std::string>& notices)
{
    notices.push_back("form \"" + form.name + "\": new field" + (added.size() > 1 ? "s " : " ") + QuotedLabels(added) +
                      " added");
    // Saved at once: the export file's next line has the new column, and the form must say so.
    if (const Status saved = SaveForm(iniFile_, form); !saved.ok())
        notices.push_back("form \"" + form.name + "\" could not be saved: " + saved.Text());
    target.headingsCurrent = false;
    // The responses held have the columns as they were: they go in before the table changes.
    if (!target.held.empty())
        Commit(target, form);
    target.fitted = false;
}

void FormSink::ToExportFile(Target& target, const Form& form, const std::string& record, const std::string& identity,
                            std::vector<std::string>& notices)
{
    if (!target.headingsCurrent) {
        std::string text;
        for (const std::string& heading : form.Headings())
            text.append(heading).append("\r\n");
        const std::string& exportPath = target.exportFile->path();
        if (const Status written = WriteHeaderFile(exportPath, text); !written.ok())
            notices.push_back(exportPath + ".hdr could not be written: " + written.Text());
        target.headingsCurrent = true;
    }
    target.exportFile->Add(record, identity, allowDuplicates_);
}

SinkResult FormSink::ToTable(Target& target, const Form& form, const FormRecord& placed, const ParsedResponse& made,
                             bool inFile, std::string notice)
{
    if (const Status opened = OpenTable(target, form); !opened.ok()) {
        // The export file takes the record all the same, now.
        std::optional<SinkResult> file;
        if (std::vector<SinkResult> rest = FlushExport(target); inFile && !rest.empty())
            file = std::move(rest.back());
        if (file && !file->notice.empty())
            notice = file->notice + (notice.empty() ? "" : "; ") + notice;
        SinkResult taken = file && file->outcome == Outcome::NotExported ? *file : SinkResult{};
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
    return Hold(target, form, std::move(row), std::move(notice));
}

SinkResult FormSink::Take(const ParsedResponse& made)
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
    const FormRecord placed = PlaceFields(form, made.fields, made.extras, FixedColumns());
    if (!placed.anyField && placed.refused > 0) {
        taken.status = Status::Failure(StatusKind::Invalid, RefusedLabelsText(form, placed));
        return taken;
    }
    if (!placed.anyField) {
        taken.status = Status::Failure(StatusKind::Invalid, "none of its labels (" + QuotedLabels(placed.ignored) +
                                                                ") is a field of form \"" + form.name +
                                                                "\", which ignores new fields");
        return taken;
    }
    std::vector<std::string> notices;
    if (placed.refused > 0)
        notices.push_back(RefusedLabelsText(form, placed));
    if (!placed.added.empty())
        AddFields(*target, form, placed.added, notices);
    const bool inFile = target->exportFile.has_value();
    if (inFile)
        ToExportFile(*target, form, placed.record, made.identity, notices);
    std::string notice;
    for (const std::string& n : notices)
        (notice += notice.empty() ? "" : "; ") += n;
    if (target->database)
        return ToTable(*target, form, placed, made, inFile, std::move(notice));
    if (!inFile) {
        taken.status = Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\" has neither Export nor Database");
        return taken;
    }
    return Hold(*target, form, TableRow{}, std::move(notice));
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

}  // namespace kestrune
