#include "intake/outcome.h"

namespace kestrune {

bool IsFailure(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Exported:
    case Outcome::Duplicate:
    case Outcome::Written:
    case Outcome::Cancelled:
    case Outcome::NotAForm:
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
    case Outcome::NotAForm:
        break;
    }
    return {};
}

std::string OutcomeSaid(const IntakeOutcome& outcome)
{
    switch (outcome.outcome) {
    case Outcome::Exported: return "exported";
    case Outcome::Duplicate: return "duplicate";
    case Outcome::Written: return "written";
    case Outcome::NotAForm: return "not a form response";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NoResponse:
    case Outcome::NothingToParse:
    case Outcome::Unreadable:
    case Outcome::NotExported:
        break;
    }
    return "failed: " + OutcomeText(outcome);
}

void IntakeCounts::Add(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Exported: ++exported; break;
    case Outcome::Duplicate: ++duplicates; break;
    case Outcome::Written: ++written; break;
    case Outcome::Cancelled: cancelled = true; break;
    case Outcome::NotAForm: ++notForms; break;
    default: ++failed; break;
    }
}

void IntakeCounts::Add(const IntakeOutcome& outcome)
{
    Add(outcome.outcome);
    if (!outcome.form.empty() && (outcome.outcome == Outcome::Exported || outcome.outcome == Outcome::Written))
        ++exportedByForm[outcome.form];
}

IntakeCounts& IntakeCounts::operator+=(const IntakeCounts& other)
{
    exported += other.exported;
    duplicates += other.duplicates;
    written += other.written;
    failed += other.failed;
    notForms += other.notForms;
    for (const auto& [form, n] : other.exportedByForm)
        exportedByForm[form] += n;
    cancelled = cancelled || other.cancelled;
    return *this;
}

std::string IntakeCounts::Summary() const
{
    std::string text = std::to_string(exported + written) + " exported, " + std::to_string(duplicates) +
                       " skipped as duplicates, " + std::to_string(failed) + " failed";
    if (notForms > 0)
        text += ", " + std::to_string(notForms) + (notForms == 1 ? " not a form response" : " not form responses");
    if (!exportedByForm.empty()) {
        text += " (";
        bool first = true;
        for (const auto& [form, n] : exportedByForm) {
            text += (first ? "" : ", ") + form + ": " + std::to_string(n);
            first = false;
        }
        text += ")";
    }
    return text;
}

}  // namespace kestrune
