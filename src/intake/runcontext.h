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
};

struct RunContext {
    std::string appPath;
    std::string iniFile;
    // Why the configuration file was not read (the default settings are used), when it was not.
    Status refusal;
    ParseSettings settings;
    std::optional<std::string> exportPath;
    // The date field's text; the caller fills it in when settings.dateField() (the user's date
    // format comes from the desktop libraries).
    std::string dateText;
};

// The run's context, and why the run cannot start with it: StatusKind::Usage for an option's value
// that can never work, Invalid for settings under which no field can ever be found. The context
// is there either way. paths are the program folder and configuration file (ResolveAppPaths()).
Result<RunContext> LoadRunContext(const AppPaths& paths, const SettingOverrides& overrides);

// The forms of the configuration file that can be used: LoadForms' forms, less those whose Export
// is not a name an export file may have (said in problems, as LoadForms' own refusals are).
FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile);

}  // namespace kestrune
