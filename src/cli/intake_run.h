#pragma once
// What parse, watch and fetch share around the intake: the run's context made and checked, the
// records written to standard output, and each failure said on standard error.

#include <optional>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "intake/formsink.h"
#include "intake/intake.h"
#include "intake/runcontext.h"

namespace kestrune::cli {

// The run's context with its date filled in, and its forms for a target by forms. Says why the
// configuration file is not read, and which forms cannot be used; throws
// UsageError for bad usage. Returns nothing when the run ends here, with its exit status in
// status: settings that can never find a field (1), or the date field run in kestrune-cli-qt.
std::optional<RunContext> StartRun(const SettingOverrides& overrides, char** argv, int& status);

// --route and --form, alike for parse, watch and fetch: the run's target by the forms.
std::vector<Option> RouteOptions(SettingOverrides& overrides);

// Says on standard error what could not be decoded, and a failure's text: "NAME: TEXT".
void SayOutcome(const IntakeOutcome& outcome);

}  // namespace kestrune::cli
