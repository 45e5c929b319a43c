#pragma once
// What every run of the intake starts from: the program folder, the configuration file, the parse
// settings with this run's overrides, the export file and the date field's text; made and checked
// in one place for every command of kestrune-cli.

#include <optional>
#include <string>

#include "core/apppath.h"
#include "core/forms.h"
#include "core/settings.h"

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
    std::optional<std::string> refusal;
    ParseSettings settings;
    IntakeTarget target;
    // With a target by forms: the forms that can be used (the others said in forms.problems).
    FormSet forms;
    // The date field's text; the caller fills it in when settings.dateField() (the user's date
    // format comes from the desktop libraries).
    std::string dateText;
};

// Why a run cannot start: bad usage (an option's value that can never work), or settings under
// which no field can ever be found.
struct ContextRefusal {
    bool usage = false;
    std::string text;
};

// The run's context; refusal says why the run cannot start with it. paths are the program folder
// and configuration file (ResolveAppPaths()).
RunContext LoadRunContext(const AppPaths& paths, const SettingOverrides& overrides,
                          std::optional<ContextRefusal>& refusal);

// Points the context's target at the export file of that name in the program folder; why it
// cannot be, when it cannot.
std::optional<ContextRefusal> TargetExportFile(RunContext& context, const std::string& name);

// Loads the forms of a target by forms from fileText, the configuration file's text as read with
// the run's settings: why the run cannot start with them, when it cannot (no form to use, or the
// one named is not among them).
std::optional<ContextRefusal> LoadTargetForms(RunContext& context, const std::optional<std::string>& fileText);

// Whether the run needs the date field's text: its settings, or one of its forms', put one first.
bool NeedsDate(const RunContext& context);

// The forms of the configuration file that can be used: LoadForms' forms, less those whose Export
// is not a name an export file may have (said in problems, as LoadForms' own refusals are).
FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile);
// The same of forms loaded already.
FormSet UsableForms(FormSet forms, const std::string& appPath, const std::string& iniFile);

}  // namespace kestrune
