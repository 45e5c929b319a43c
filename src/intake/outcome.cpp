// SPDX-License-Identifier: GPL-3.0-or-later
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

std::vector<CountsPart> CountsSentence(const IntakeCounts& counts)
{
    std::vector<CountsPart> parts{{CountsPart::Kind::Exported, counts.exported + counts.written, {}},
                                  {CountsPart::Kind::Duplicates, counts.duplicates, {}},
                                  {CountsPart::Kind::Failed, counts.failed, {}}};
    if (counts.notForms > 0)
        parts.push_back({CountsPart::Kind::NotForms, counts.notForms, {}});
    for (const auto& [form, n] : counts.exportedByForm)
        parts.push_back({CountsPart::Kind::Form, n, form});
    return parts;
}

std::string IntakeCounts::Summary() const
{
    std::string text, forms;
    for (const CountsPart& part : CountsSentence(*this)) {
        const std::string n = std::to_string(part.count);
        switch (part.kind) {
        case CountsPart::Kind::Exported: text += n + " exported"; break;
        case CountsPart::Kind::Duplicates: text += ", " + n + " skipped as duplicates"; break;
        case CountsPart::Kind::Failed: text += ", " + n + " failed"; break;
        case CountsPart::Kind::NotForms:
            text += ", " + n + (part.count == 1 ? " not a form response" : " not form responses");
            break;
        case CountsPart::Kind::Form: forms += (forms.empty() ? "" : ", ") + part.form + ": " + n; break;
        }
    }
    return forms.empty() ? text : text + " (" + forms + ")";
}

}  // namespace kestrune
