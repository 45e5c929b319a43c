#include "intake/runcontext.h"

#include "layout/layout.h"

#include "intake/intake.h"

#include "extract/exportindex.h"

#include "core/apppath.h"
#include "core/profile.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "parse/parser.h"

namespace kestrune {

RunContext LoadRunContext(const AppPaths& paths, const SettingOverrides& overrides,
                          std::optional<ContextRefusal>& refusal)
{
    refusal.reset();
    RunContext context;
    context.appPath = paths.appPath;
    context.iniFile = overrides.ini ? *overrides.ini : paths.iniFile;
    context.refusal = ProfileRefusal(context.iniFile);
    ParseSettings& settings = context.settings;
    settings = LoadParseSettings(context.iniFile);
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

    if (settings.LabelEnd.empty()) {
        refusal = ContextRefusal{true, "Label End is empty: give the character that marks the end of the label with --label-end"};
        return context;
    }
    if (!IsOneCharacter(settings.LabelEnd)) {
        refusal = ContextRefusal{true, std::string(kMsgLabelEndTooLong)};
        return context;
    }
    if (const std::string_view never = SettingsNeverFindAField(settings); !never.empty()) {
        refusal = ContextRefusal{false, std::string(never)};
        return context;
    }
    if (overrides.exportName) {
        context.exportPath = ExportFilePath(paths.appPath, *overrides.exportName, context.iniFile);
        if (!context.exportPath) {
            refusal = ContextRefusal{true, "export file name must stay inside the program folder, be one line and not name the "
                             "configuration file: " + *overrides.exportName};
            return context;
        }
        if (IsExportIndexName(*context.exportPath)) {
            refusal = ContextRefusal{true, "export file name ends in .idx, which names an export file's index: " +
                                               *overrides.exportName};
            context.exportPath.reset();
            return context;
        }
    }
    return context;
}

FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile)
{
    FormSet set = LoadForms(iniFile);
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
        if (!form.ToExportFile()) {
            usable.push_back(std::move(form));
            continue;
        }
        const auto path = ExportFilePath(appPath, form.exportName, iniFile);
        if (!path || IsExportIndexName(*path)) {
            set.problems.push_back("form \"" + form.name + "\": Export: \"" + form.exportName +
                                   "\" must name a file inside the program folder, not an index or the configuration "
                                   "file; the form is not used");
            continue;
        }
        usable.push_back(std::move(form));
    }
    set.forms = std::move(usable);
    return set;
}

}  // namespace kestrune
