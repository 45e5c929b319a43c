#include "intake/outcome.h"

namespace kestrune {

bool IsFailure(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Exported:
    case Outcome::Duplicate:
    case Outcome::Written:
    case Outcome::Cancelled:
        return false;
    case Outcome::NoResponse:
    case Outcome::NothingToParse:
    case Outcome::Unreadable:
    case Outcome::NotExported:
        break;
    }
    return true;
}

std::string OutcomeText(const IntakeOutcome& outcome)
{
    switch (outcome.outcome) {
    case Outcome::NoResponse: return outcome.status.ok() ? kNoResponseText : outcome.status.Text();
    case Outcome::NothingToParse: return kNothingToParseText;
    case Outcome::Unreadable: return "unreadable: " + outcome.status.Text();
    case Outcome::NotExported: return "not exported: " + outcome.status.Text();
    case Outcome::Exported:
    case Outcome::Duplicate:
    case Outcome::Written:
    case Outcome::Cancelled:
        break;
    }
    return {};
}

void IntakeCounts::Add(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Exported: ++exported; break;
    case Outcome::Duplicate: ++duplicates; break;
    case Outcome::Written: ++written; break;
    case Outcome::Cancelled: cancelled = true; break;
    default: ++failed; break;
    }
}

IntakeCounts& IntakeCounts::operator+=(const IntakeCounts& other)
{
    exported += other.exported;
    duplicates += other.duplicates;
    written += other.written;
    failed += other.failed;
    cancelled = cancelled || other.cancelled;
    return *this;
}

std::string IntakeCounts::Summary() const
{
    return std::to_string(exported + written) + " exported, " + std::to_string(duplicates) +
        " skipped as duplicates, " + std::to_string(failed) + " failed";
}

}  // namespace kestrune
