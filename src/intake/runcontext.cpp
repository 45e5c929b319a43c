// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/runcontext.h"

#include "intake/formsink.h"
#include "layout/layout.h"

#include <sys/stat.h>

#include <algorithm>

#include "extract/exportindex.h"

#include "core/apppath.h"
#include "core/profile.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "extract/extractreader.h"
#include "parse/parser.h"

namespace kestrune {

Result<RunContext> LoadRunContext(const AppPaths& paths, const SettingOverrides& overrides)
{
    RunContext context;
    context.appPath = paths.appPath;
    context.iniFile = overrides.ini ? *overrides.ini : paths.iniFile;
    context.refusal = ProfileReadable(context.iniFile);
    // One reading of the file for the settings and the forms: they belong together.
    const std::optional<std::string> fileText = ReadWholeProfile(context.iniFile);
    ParseSettings& settings = context.settings;
    settings = ParseSettingsFrom(fileText);
    if (overrides.endTag)
        settings.EndTag = *overrides.endTag;
    if (overrides.labelEnd)
        settings.LabelEnd = *overrides.labelEnd;
    if (overrides.filler)
        settings.Filler = *overrides.filler;
    if (overrides.startField)
        settings.StartField = *overrides.startField;
    if (overrides.date)
        settings.DateOption = *overrides.date ? 1 : 0;
    SettingsAsUtf8(settings);

    const auto refuse = [&context](Status status) {
        return Result<RunContext>(std::move(context), std::move(status));
    };
    const auto usage = [&refuse](std::string text) {
        return refuse(Status::Failure(StatusKind::Usage, std::move(text)));
    };
    if (settings.LabelEnd.empty())
        return usage("Label End is empty: give the character that marks the end of the label with --label-end");
    if (!IsOneCharacter(settings.LabelEnd))
        return usage(std::string(kMsgLabelEndTooLong));
    if (const std::string_view never = SettingsNeverFindAField(settings); !never.empty())
        return refuse(Status::Failure(StatusKind::Invalid, std::string(never)));
    if ((overrides.route || overrides.form) && overrides.exportName)
        return usage("--export cannot be given with --route or --form: a form's records go to its own Export file");
    if (overrides.route && overrides.form)
        return usage("--route and --form cannot be given together");
    if (overrides.exportName) {
        Status refused = TargetExportFile(context, *overrides.exportName);
        if (!refused.ok())
            return refuse(std::move(refused));
        return context;
    }
    if (overrides.route || overrides.form) {
        context.target.kind = overrides.form ? IntakeTarget::Kind::OneForm : IntakeTarget::Kind::ByForm;
        context.target.form = overrides.form.value_or(std::string());
        Status refused = LoadTargetForms(context, fileText);
        if (!refused.ok())
            return refuse(std::move(refused));
    }
    return context;
}

Status TargetExportFile(RunContext& context, const std::string& name)
{
    const auto path = ExportFilePath(context.appPath, name, context.iniFile);
    if (!path)
        return Status::Failure(StatusKind::Usage, "export file name must stay inside the program folder, be one line "
                                                  "and not name the configuration file: " + name);
    if (IsHeaderFileName(name))
        return Status::Failure(StatusKind::Usage, "export file name ends in .hdr, which names a header file: " + name);
    if (IsExportIndexName(*path))
        return Status::Failure(StatusKind::Usage,
                               "export file name ends in .idx, which names an export file's index: " + name);
    context.target.kind = IntakeTarget::Kind::ExportFile;
    context.target.exportPath = *path;
    return Status();
}

Status LoadTargetForms(RunContext& context, const std::optional<std::string>& fileText)
{
    if (!context.target.ByForms())
        return Status();
    context.forms = UsableForms(FormsFrom(fileText), context.appPath, context.iniFile);
    if (context.target.kind == IntakeTarget::Kind::OneForm && !context.forms.Find(context.target.form))
        return Status::Failure(StatusKind::Usage, "no form \"" + context.target.form + "\" can be used" +
                                                      (context.forms.forms.empty()
                                                           ? std::string(": the configuration file has none")
                                                           : std::string()));
    if (context.forms.forms.empty())
        return Status::Failure(StatusKind::Invalid,
                               "the configuration file has no form that can be used: nothing is routed");
    return Status();
}

bool NeedsDate(const RunContext& context)
{
    if (context.settings.dateField())
        return true;
    for (const Form& form : context.forms.forms)
        if (form.settings.dateField())
            return true;
    return false;
}

namespace {

// A path with its "." and empty steps left out, so that "./Shop.txt" and "Shop.txt" compare equal.
std::string Steps(std::string_view path)
{
    std::string out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!step.empty() && step != ".")
            (out += '/') += step;
    }
    return out;
}

bool SameTarget(const std::string& a, const std::string& b)
{
    if (Steps(a) == Steps(b))
        return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A form's targets as paths (an export file, an SQLite file) or a PostgreSQL URI, each with the
// table when it is a database.
struct Target {
    std::string location;
    std::string table;  // empty: an export file
    bool file = true;
};

std::vector<Target> TargetsOf(const Form& form, const std::string& appPath)
{
    std::vector<Target> targets;
    if (form.ToExportFile())
        targets.push_back({appPath + form.exportName, {}, true});
    if (!form.database.empty())
        targets.push_back({IsPostgresUri(form.database) ? form.database : appPath + form.database, form.TableName(),
                           !IsPostgresUri(form.database)});
    return targets;
}

std::string TargetWord(const Target& t)
{
    return t.table.empty() ? "export file" : "database";
}

}  // namespace

std::string FormTargetProblem(const Form& form, const std::vector<Form>& others, const std::string& appPath,
                              const std::string& iniFile)
{
    const std::vector<Target> own = TargetsOf(form, appPath);
    for (const Target& t : own) {
        if (!t.file)
            continue;
        const std::string_view name = t.table.empty() ? form.exportName : form.database;
        const std::string key = t.table.empty() ? "Export" : "Database";
        const std::string said = "form \"" + form.name + "\": " + key + ": \"" + std::string(name) + "\" ";
        if (!ExportFilePath(appPath, name, iniFile))
            return said + "must name a file inside the program folder other than the configuration file";
        if (IsExportIndexName(name))
            return said + "ends in .idx, which names an export file's index";
        if (IsHeaderFileName(name))
            return said + "ends in .hdr, which names a header file";
    }
    if (own.size() == 2 && own[1].file && SameTarget(own[0].location, own[1].location))
        return "form \"" + form.name + "\": Export and Database name one file: \"" + form.exportName + "\"";
    for (const Target& t : own) {
        for (const Form& other : others) {
            for (const Target& o : TargetsOf(other, appPath)) {
                if (t.file != o.file || !(t.file ? SameTarget(t.location, o.location) : t.location == o.location))
                    continue;
                // One database holds a table for each form.
                if (!t.table.empty() && !o.table.empty() && t.table != o.table)
                    continue;
                return "form \"" + form.name + "\": its " + TargetWord(t) + " \"" +
                       (t.table.empty() ? form.exportName : form.database) + "\" is " +
                       (t.table.empty() == o.table.empty() ? "" : "the " + TargetWord(o) + " ") + "of form \"" +
                       other.name + "\" already" + (!t.table.empty() && !o.table.empty() ? " (table " + t.table + ")" : "") +
                       ": give each form its own";
            }
        }
    }
    return {};
}

FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile)
{
    return UsableForms(LoadForms(iniFile), appPath, iniFile);
}

FormSet UsableForms(FormSet set, const std::string& appPath, const std::string& iniFile)
{
    std::vector<Form> usable;
    for (Form& form : set.forms) {
        if (!form.layout.empty() && !LayoutNamed(form.layout)) {
            set.problems.push_back("form \"" + form.name + "\": Layout: \"" + form.layout + "\" is none of " +
                                   LayoutNames() + "; the form is not used");
            continue;
        }
        if (!form.database.empty()) {
            Status refused;
            if (!FormDatabase(form, appPath, iniFile, refused)) {
                set.problems.push_back(refused.Text() + "; the form is not used");
                continue;
            }
        }
        if (const std::string why = FormTargetProblem(form, usable, appPath, iniFile); !why.empty()) {
            set.problems.push_back(why + "; the form is not used");
            continue;
        }
        usable.push_back(std::move(form));
    }
    set.forms = std::move(usable);
    return set;
}

}  // namespace kestrune
