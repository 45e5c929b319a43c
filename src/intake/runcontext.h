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
};

struct RunContext {
    std::string appPath;
    std::string iniFile;
    // Why the configuration file was not read (the default settings are used), when it was not.
    std::optional<std::string> refusal;
    ParseSettings settings;
    std::optional<std::string> exportPath;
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

// The forms of the configuration file that can be used: LoadForms' forms, less those whose Export
// is not a name an export file may have or whose targets FormTargetProblem refuses (said in
// problems, as LoadForms' own refusals are; of two forms with one target, the later).
FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile);

// Why the form's export file or SQLite database cannot be its: outside the program folder, the
// configuration, an index (.idx) or a header file (.hdr), its export file and database one file,
// or a target of one of others (their export file, or their database's table; two forms may
// share a database with a table each). Empty when they can. others leaves out the form itself.
std::string FormTargetProblem(const Form& form, const std::vector<Form>& others, const std::string& appPath,
                              const std::string& iniFile);

}  // namespace kestrune
