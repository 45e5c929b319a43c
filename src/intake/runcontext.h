// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every run of the intake starts from: the program folder, the configuration file, the parse
// settings with this run's overrides, the export file and the date field's text; made and checked
// in one place for every command of kestrune-cli.

#include <optional>
#include <string>

#include "core/apppath.h"
#include "core/forms.h"
#include "core/settings.h"
#include "core/status.h"

namespace kestrune {

// A run's changes to the configuration file's settings; each one given replaces its setting.
struct SettingOverrides {
    std::optional<std::string> ini;  // another configuration file
    std::optional<std::string> endTag, labelEnd, filler, startField;
    std::optional<bool> date;
    std::optional<std::string> exportName;  // an export file in the program folder
    bool route = false;                      // each message by the form that takes it
    std::optional<std::string> form;         // every message by this form
};

// Where a run's responses go: standard output, one export file, each message's form, or one form.
struct IntakeTarget {
    enum class Kind { StandardOutput, ExportFile, ByForm, OneForm };
    Kind kind = Kind::StandardOutput;
    std::string exportPath;  // ExportFile: the file
    std::string form;        // OneForm: the form's name

    bool ByForms() const { return kind == Kind::ByForm || kind == Kind::OneForm; }
};

struct RunContext {
    std::string appPath;
    std::string iniFile;
    // Why the configuration file was not read (the default settings are used), when it was not.
    Status refusal;
    ParseSettings settings;
    IntakeTarget target;
    // With a target by forms: the forms that can be used (the others said in forms.problems).
    FormSet forms;
    // The date field's text; the caller fills it in when settings.dateField() (the user's date
    // format comes from the desktop libraries).
    std::string dateText;
};

// The run's context, and why the run cannot start with it: StatusKind::Usage for an option's value
// that can never work, Invalid for settings under which no field can ever be found. The context
// is there either way. paths are the program folder and configuration file (ResolveAppPaths()).
Result<RunContext> LoadRunContext(const AppPaths& paths, const SettingOverrides& overrides);

// Points the context's target at the export file of that name in the program folder; why it
// cannot be (StatusKind::Usage), when it cannot.
Status TargetExportFile(RunContext& context, const std::string& name);

// Loads the forms of a target by forms from fileText, the configuration file's text as read with
// the run's settings: why the run cannot start with them, when it cannot (no form to use, or the
// one named is not among them: StatusKind::Usage; no form at all: Invalid).
Status LoadTargetForms(RunContext& context, const std::optional<std::string>& fileText);

// Whether the run needs the date field's text: its settings, or one of its forms', put one first.
bool NeedsDate(const RunContext& context);

// The forms of the configuration file that can be used: LoadForms' forms, less those whose Export
// is not a name an export file may have or whose targets FormTargetProblem refuses (said in
// problems, as LoadForms' own refusals are; of two forms with one target, the later).
FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile);
// The same of forms loaded already.
FormSet UsableForms(FormSet forms, const std::string& appPath, const std::string& iniFile);

// Why the form's export file or SQLite database cannot be its: outside the program folder, the
// configuration, an index (.idx) or a header file (.hdr), its export file and database one file,
// or a target of one of others (their export file, or their database's table; two forms may
// share a database with a table each). Empty when they can. others leaves out the form itself.
std::string FormTargetProblem(const Form& form, const std::vector<Form>& others, const std::string& appPath,
                              const std::string& iniFile);

}  // namespace kestrune
