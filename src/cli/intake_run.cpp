#include "cli/intake_run.h"

#include "cli/options.h"
#include "cli/qt_twin.h"
#include "core/apppath.h"
#ifdef KESTRUNE_CLI_WITH_QT
#include "app/platform/shortdate.h"
#endif

namespace kestrune::cli {

std::optional<RunContext> StartRun(const SettingOverrides& overrides, [[maybe_unused]] char** argv, int& status)
{
    std::optional<ContextRefusal> refusal;
    std::optional<RunContext> context = LoadRunContext(ResolveAppPaths(), overrides, refusal);
    if (context->refusal)
        Output::say(context->iniFile,
                    "the configuration file is not read, " + *context->refusal + "; the default settings are used");
    for (const std::string& problem : context->forms.problems)
        Output::say(problem);
    if (refusal) {
        if (refusal->usage)
            throw UsageError(refusal->text);
        Output::say(refusal->text);
        status = 1;
        return std::nullopt;
    }
    if (NeedsDate(*context)) {
#ifdef KESTRUNE_CLI_WITH_QT
        context->dateText = TodayShortDate();
#else
        status = RunInQtTwin(argv);  // the date in the user's format comes from the desktop libraries
        return std::nullopt;
#endif
    }
    return context;
}

std::vector<Option> RouteOptions(SettingOverrides& overrides)
{
    return {
        {"--route", "",
         "give each message to the first form of the configuration file that\n"
         "takes it ([Form NAME] sections: by sender, recipient, subject or its\n"
         "StartField) and append its record, a column per form field, to that\n"
         "form's export file; a message no form takes is no failure",
         [&overrides](std::string) { overrides.route = true; }},
        {"--form", "NAME", "parse every message by the form NAME, into its export file", StoreIn(overrides.form)},
    };
}

void SayOutcome(const IntakeOutcome& outcome)
{
    for (const std::string& problem : outcome.problems)
        Output::say(outcome.name, problem);
    if (IsFailure(outcome.outcome))
        Output::say(outcome.name, OutcomeText(outcome));
}

}  // namespace kestrune::cli
