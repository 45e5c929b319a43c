#include "intake/runcontext.h"

#include "layout/layout.h"

#include "intake/formsink.h"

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
    if ((overrides.route || overrides.form) && overrides.exportName) {
        refusal = ContextRefusal{true, "--export cannot be given with --route or --form: a form's records go to its "
                                       "own Export file"};
        return context;
    }
    if (overrides.route && overrides.form) {
        refusal = ContextRefusal{true, "--route and --form cannot be given together"};
        return context;
    }
    if (overrides.exportName) {
        refusal = TargetExportFile(context, *overrides.exportName);
        return context;
    }
    if (overrides.route || overrides.form) {
        context.target.kind = overrides.form ? IntakeTarget::Kind::OneForm : IntakeTarget::Kind::ByForm;
        context.target.form = overrides.form.value_or(std::string());
        refusal = LoadTargetForms(context, fileText);
    }
    return context;
}

std::optional<ContextRefusal> TargetExportFile(RunContext& context, const std::string& name)
{
    const auto path = ExportFilePath(context.appPath, name, context.iniFile);
    if (!path)
        return ContextRefusal{true, "export file name must stay inside the program folder, be one line and not name "
                                    "the configuration file: " + name};
    if (IsExportIndexName(*path))
        return ContextRefusal{true, "export file name ends in .idx, which names an export file's index: " + name};
    context.target.kind = IntakeTarget::Kind::ExportFile;
    context.target.exportPath = *path;
    return std::nullopt;
}

std::optional<ContextRefusal> LoadTargetForms(RunContext& context, const std::optional<std::string>& fileText)
{
    if (!context.target.ByForms())
        return std::nullopt;
    context.forms = UsableForms(FormsFrom(fileText), context.appPath, context.iniFile);
    if (context.target.kind == IntakeTarget::Kind::OneForm && !context.forms.Find(context.target.form))
        return ContextRefusal{true, "no form \"" + context.target.form + "\" can be used" +
                                        (context.forms.forms.empty() ? std::string(": the configuration file has none")
                                                                     : std::string())};
    if (context.forms.forms.empty())
        return ContextRefusal{false, "the configuration file has no form that can be used: nothing is routed"};
    return std::nullopt;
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
