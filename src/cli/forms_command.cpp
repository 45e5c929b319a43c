// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/forms_command.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/intake_run.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/version.h"
#include "core/apppath.h"
#include "core/fileio.h"
#include "core/profile.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "extract/exportindex.h"
#include "input/emailtext.h"
#include "intake/formroute.h"
#include "intake/runcontext.h"
#include "store/databases.h"

namespace kestrune::cli {
namespace {

constexpr const char* kFormsAbout = R"(Lists the forms of the configuration file, or makes one from a response.

A form is a section [Form NAME] of kestrune.ini: its parse settings (a key it lacks takes
the [SingleParse] value), which messages it takes (From, To, Subject: each "contains",
without regard to case; without them, a message whose body holds its StartField), its
fields in column order (Field1=label, Field2=..., with optional Heading1=...), its export
file (Export=), further columns (Extras= any of Received, From, Subject, Message-ID) and
what a label it does not know does (NewFields=add or ignore).

"forms" writes one line per form: its name, its export file, how it chooses messages and
its fields. A form that cannot be used is said on standard error, with the key at fault.

"forms learn NAME FILE" parses the response in FILE (an e-mail or a text) with the current
settings and saves a form NAME with its fields in order, taking the messages whose sender
holds --from and whose subject holds --subject (or, without them, whose body holds the
StartField: the first field's label when no StartField is set).
)";

constexpr const char* kFormsAfter = R"(Exit status: 0 on success, 1 when a form cannot be learned or saved, 2 for bad usage.
)";

struct Options {
    std::optional<std::string> ini, from, subject, exportName;
    bool help = false;
    bool version = false;
};

std::vector<Option> FormsOptionList(Options& o)
{
    return {
        {"--ini", "PATH", "read and write the configuration file PATH instead", StoreIn(o.ini)},
        {"--from", "TEXT", "learn: take messages whose sender holds TEXT", StoreIn(o.from)},
        {"--subject", "TEXT", "learn: take messages whose subject holds TEXT", StoreIn(o.subject)},
        {"--export", "NAME", "learn: the form's export file (NAME.txt of the form when not given)",
         StoreIn(o.exportName)},
        {"--help", "", "show this help, or the version", StoreIn(o.help), 'h'},
        {"--version", "", "", StoreIn(o.version)},
    };
}

std::string Chooses(const Form& form)
{
    std::string how;
    for (const auto& [key, value] : {std::pair{"from", &form.from}, {"to", &form.to}, {"subject", &form.subject}})
        if (!value->empty())
            how += std::string(how.empty() ? "" : ", ") + key + " holds \"" + *value + "\"";
    if (how.empty())
        how = TrimSpaces(form.settings.StartField).empty() ? "only when named (--form)"
                                                          : "body holds \"" + form.settings.StartField + "\"";
    return how;
}

int List(const std::string& iniFile)
{
    if (const Status refused = ProfileReadable(iniFile); !refused.ok()) {
        Output::say(iniFile, ConfigurationRefusedText(refused.Text()));
        return 1;
    }
    const FormSet forms = LoadUsableForms(ResolveAppPaths().appPath, iniFile);
    for (const std::string& problem : forms.problems)
        Output::say(problem);
    Output out;
    for (const Form& form : forms.forms) {
        std::string fields;
        for (const std::string& heading : form.Headings())
            fields += (fields.empty() ? "" : ", ") + heading;
        // Where its records go: the export file, the database, or both.
        std::string to = form.exportName;
        if (!form.database.empty())
            to += (to.empty() ? "" : " + ") + ShownDatabase(form.database);
        out.write(form.name + "\t" + to + "\t" + Chooses(form) + "\t" + fields + "\n");
    }
    return out.finish() ? 0 : 1;
}

int Learn(const std::vector<std::string>& operands, const Options& o, const std::string& iniFile)
{
    if (operands.size() != 3)
        throw UsageError("forms learn takes a NAME and a FILE");
    const std::string& name = operands[1];
    if (name.empty() || name.find_first_of("[]\r\n") != std::string::npos || TrimSpaces(name) != name)
        throw UsageError("a form's name must be one line without brackets or spaces around it: " + name);
    if (const Status refused = ProfileReadable(iniFile); !refused.ok()) {
        Output::say(iniFile, ConfigurationRefusedText(refused.Text()));
        return 1;
    }
    const std::string appPath = ResolveAppPaths().appPath;
    if (HasFormSection(iniFile, name)) {
        Output::say("form \"" + name + "\" exists already: nothing is changed");
        return 1;
    }
    FileReadResult read = ReadFileToEnd(operands[2]);
    if (!read.ok()) {
        Output::say(operands[2], read.status.Text());
        return 1;
    }
    const ParseSettings settings = LoadParseSettings(iniFile);
    const LoadedEmail email = LoadEmailText(std::move(read.bytes), settings.StartField, settings.LabelEnd);
    LearnedForm learned = LearnForm(name, email, settings, o.from.value_or(""), o.subject.value_or(""));
    if (!learned.form) {
        Output::say(operands[2], learned.reason);
        return 1;
    }
    Form& form = *learned.form;
    if (o.exportName)
        form.exportName = *o.exportName;
    const auto path = ExportFilePath(appPath, form.exportName, iniFile);
    if (!path || IsExportIndexName(*path))
        throw UsageError("export file name must stay inside the program folder, be one line, not name the "
                         "configuration file nor end in .idx: " + form.exportName);
    if (const std::string why = FormTargetProblem(form, LoadUsableForms(appPath, iniFile).forms, appPath, iniFile);
        !why.empty()) {
        Output::say(why + ": nothing is saved");
        return 1;
    }
    if (const Status saved = SaveForm(iniFile, form); !saved.ok()) {
        Output::say(iniFile, saved.Text());
        return 1;
    }
    std::string fields;
    for (const FormField& field : form.fields)
        fields += (fields.empty() ? "" : ", ") + field.label;
    Output out;
    const std::string readAs = IsMailto(learned.layout) || learned.layout == Layout::Auto
                                   ? std::string()
                                   : ", " + std::string(LayoutWords(learned.layout));
    out.write("form \"" + form.name + "\" saved: " + std::to_string(form.fields.size()) + " fields (" + fields + ")" +
              readAs + ", export file " + form.exportName + ", taking messages whose " + Chooses(form) + "\n");
    return out.finish() ? 0 : 1;
}

}  // namespace

int RunForms(const std::vector<std::string>& args)
{
    Options o;
    const std::vector<Option> options = FormsOptionList(o);
    const std::vector<std::string> operands = ParseOptions(args, options);
    if (o.help || o.version) {
        Output out;
        if (o.help)
            out.write(HelpText({kFormsUsage, kFormsAbout, kFormsAfter}, options));
        else
            PrintVersion(out);
        return out.finish() ? 0 : 1;
    }
    const std::string iniFile = o.ini ? *o.ini : ResolveAppPaths().iniFile;
    if (operands.empty()) {
        if (o.from || o.subject || o.exportName)
            throw UsageError("--from, --subject and --export go with forms learn");
        return List(iniFile);
    }
    if (operands.front() != "learn")
        throw UsageError("unknown forms command " + operands.front());
    return Learn(operands, o, iniFile);
}

}  // namespace kestrune::cli
