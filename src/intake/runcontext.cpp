#include "intake/runcontext.h"

#include "intake/intake.h"

#include "extract/exportindex.h"

#include "core/apppath.h"
#include "core/profile.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "parse/parser.h"

namespace kestrune {

Result<RunContext> LoadRunContext(const AppPaths& paths, const SettingOverrides& overrides)
{
    RunContext context;
    context.appPath = paths.appPath;
    context.iniFile = overrides.ini ? *overrides.ini : paths.iniFile;
    context.refusal = ProfileReadable(context.iniFile);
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

    const auto usage = [&context](std::string text) {
        return Result<RunContext>(std::move(context), Status::Failure(StatusKind::Usage, std::move(text)));
    };
    if (settings.LabelEnd.empty())
        return usage("Label End is empty: give the character that marks the end of the label with --label-end");
    if (!IsOneCharacter(settings.LabelEnd))
        return usage(std::string(kMsgLabelEndTooLong));
    if (const std::string_view never = SettingsNeverFindAField(settings); !never.empty())
        return Result<RunContext>(std::move(context), Status::Failure(StatusKind::Invalid, std::string(never)));
    if (overrides.exportName) {
        context.exportPath = ExportFilePath(paths.appPath, *overrides.exportName, context.iniFile);
        if (!context.exportPath) {
            return usage("export file name must stay inside the program folder, be one line and not name the "
                         "configuration file: " + *overrides.exportName);
        }
        if (IsExportIndexName(*context.exportPath)) {
            context.exportPath.reset();
            return usage("export file name ends in .idx, which names an export file's index: " + *overrides.exportName);
        }
    }
    return context;
}

FormSet LoadUsableForms(const std::string& appPath, const std::string& iniFile)
{
    FormSet set = LoadForms(iniFile);
    std::vector<Form> usable;
    for (Form& form : set.forms) {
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
