// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What parse, watch and fetch share around the intake: the run's context made and checked, the
// records written to standard output, and each failure said on standard error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "intake/formsink.h"
#include "intake/intake.h"
#include "intake/runcontext.h"

namespace kestrune::cli {

// What is said of a configuration file that is there but not read (why: ProfileReadable's text).
std::string ConfigurationRefusedText(std::string_view why);

// The run's context with its date filled in, and its forms for a target by forms. Says which
// forms cannot be used; throws UsageError for bad usage. Returns nothing when the run ends here,
// with its exit status in status: a configuration file that is there but not read, or settings
// that can never find a field (1, said), or the date field run in kestrune-cli-qt.
std::optional<RunContext> StartRun(const SettingOverrides& overrides, char** argv, int& status);

// --route and --form, alike for parse, watch and fetch: the run's target by the forms.
std::vector<Option> RouteOptions(SettingOverrides& overrides);

// Says on standard error what could not be decoded, and a failure's text: "NAME: TEXT".
void SayOutcome(const IntakeOutcome& outcome);

}  // namespace kestrune::cli
