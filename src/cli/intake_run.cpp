// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/intake_run.h"

#include "cli/options.h"
#include "cli/qt_twin.h"
#include "core/apppath.h"
#ifdef KESTRUNE_CLI_WITH_QT
#include "app/platform/shortdate.h"
#endif

namespace kestrune::cli {

std::string ConfigurationRefusedText(std::string_view why)
{
    return "the configuration file is not read, " + std::string(why) +
           "; nothing is done until it is mended, moved away or another is named with --ini";
}

std::optional<RunContext> StartRun(const SettingOverrides& overrides, [[maybe_unused]] char** argv, int& status)
{
    Result<RunContext> loaded = LoadRunContext(ResolveAppPaths(), overrides);
    std::optional<RunContext> context = std::move(loaded).value();
    // The defaults in place of the user's settings and forms would parse and route every message wrongly.
    if (!context->refusal.ok()) {
        Output::say(context->iniFile, ConfigurationRefusedText(context->refusal.Text()));
        status = 1;
        return std::nullopt;
    }
    for (const std::string& problem : context->forms.problems)
        Output::say(problem);
    if (!loaded.ok()) {
        if (loaded.status().kind() == StatusKind::Usage)
            throw UsageError(loaded.status().Text());
        Output::say(loaded.status().Text());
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
