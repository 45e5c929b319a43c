// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What became of one message taken by the intake, in one vocabulary for both programs: the
// outcome, why (a Status), and the one text each caller shows for it.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/status.h"

namespace kestrune {

enum class Outcome {
    Exported,        // the record was appended to the export file
    Duplicate,       // the response was already in the export file: left out
    Written,         // the record (or listing) went to its output
    NoResponse,      // the starting field label is not in the message
    NothingToParse,  // the response section holds no field
    Unreadable,      // the message could not be read; status says why
    NotExported,     // the export file refused the record; status says why
    Cancelled,       // the run was stopped before this message was taken
    NotAForm,        // no form takes the message (a newsletter, a reply): no failure
};

// Whether the message gave no record that reached its output (a cancel is no failure).
bool IsFailure(Outcome outcome);

struct IntakeOutcome {
    std::size_t index = 0;  // the message's place in the run, counted from 0
    std::string name;       // "path", or "path: message N" for a message of a mailbox
    Outcome outcome = Outcome::Unreadable;
    Status status;                      // why, for Unreadable and NotExported (and NoResponse, when known)
    std::size_t line = 0;               // the record's line in the export file when Exported
    std::vector<std::string> problems;  // what could not be decoded; said, but no failure
    std::string form;                   // the form that took it, when forms are used
};

// The text a failure is shown with (why no response was found, "nothing to parse",
// "unreadable: ...", "not exported: ..."); empty for an outcome that is no failure.
std::string OutcomeText(const IntakeOutcome& outcome);

// What became of the message in the words every list of messages uses: "exported", "duplicate",
// "written", "not a form response", "cancelled", or "failed: " and why (OutcomeText).
std::string OutcomeSaid(const IntakeOutcome& outcome);

inline constexpr const char* kNoResponseText = "no response section found";
inline constexpr const char* kNothingToParseText = "nothing to parse";

struct IntakeCounts {
    std::size_t exported = 0, duplicates = 0, written = 0, failed = 0, notForms = 0;
    bool cancelled = false;
    std::map<std::string, std::size_t> exportedByForm;  // exported (or written) per form

    void Add(Outcome outcome);
    void Add(const IntakeOutcome& outcome);
    IntakeCounts& operator+=(const IntakeCounts& other);
    // kestrune-cli's words for CountsSentence: "N exported, N skipped as duplicates, N failed",
    // then ", N not form responses" when there were any, and per form "(Orders: N, Contact: N)".
    std::string Summary() const;
};

// One part of a run's counts sentence: the engine says what is counted, in which order; each
// front end words the part and writes its number its own way.
struct CountsPart {
    enum class Kind { Exported, Duplicates, Failed, NotForms, Form };
    Kind kind;
    std::size_t count;
    std::string form;  // Form: which form exported (or wrote) count responses
};

// The sentence's parts, in order: exported (records written count as exported), duplicates,
// failed, not form responses (only when there were any), then each form's.
std::vector<CountsPart> CountsSentence(const IntakeCounts& counts);

}  // namespace kestrune
