#pragma once
// What parse, watch and fetch share around the intake: the run's context made and checked, the
// records written to standard output, and each failure said on standard error.

#include <optional>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "intake/intake.h"
#include "intake/runcontext.h"

namespace kestrune::cli {

// What is said of a configuration file that is there but not read (why: ProfileRefusal's).
std::string ConfigurationRefusedText(std::string_view why);

// The run's context with its date filled in. Throws UsageError for bad usage. Returns nothing
// when the run ends here, with its exit status in status: a configuration file that is there but
// not read, or settings that can never find a field (1, said), or the date field run in
// kestrune-cli-qt.
std::optional<RunContext> StartRun(const SettingOverrides& overrides, char** argv, int& status);

// Responses to standard output: the record and CR LF, or the listing.
class StdoutSink : public IntakeSink {
public:
    StdoutSink(Output& out, bool listing) : out_(out), listing_(listing) {}
    bool WantsListing() const override { return listing_; }
    TextOut::Writer Direct() override
    {
        return [this](std::string_view bytes) { out_.write(bytes); };
    }
    SinkResult Take(const MadeResponse& made) override;

private:
    Output& out_;
    const bool listing_;
};

// Says on standard error what could not be decoded, and a failure's text: "NAME: TEXT".
void SayOutcome(const IntakeOutcome& outcome);

}  // namespace kestrune::cli
