// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a batch (Parse All, the watched folder, Fetch Mail) sends its records: one export file,
// or "By form", each message to the export file of the form that takes it; and the run's context
// made from the window's state, as kestrune-cli makes it from its options.

#include <QString>
#include <optional>
#include <string>

#include "intake/intake.h"
#include "intake/runcontext.h"

namespace kestrune {

struct Mainmodule;

// The window's run into target: its program folder, configuration file and settings as in force
// now, and the forms for a target by forms (why not in the status, when they cannot be used; the
// context is there either way).
Result<RunContext> BatchContext(const Mainmodule& state, IntakeTarget target);

// An export file's target.
IntakeTarget ExportFileTarget(std::string path);

// Where a batch exported, as its summary line says it: "to Orders.txt", or "by form".
QString ExportedWhere(const IntakeTarget& target);

// The window's words for the run's counts (CountsSentence), grouped as the locale does:
// "12 exported to Orders.txt, 1 duplicate, 0 failed", then by form "; Orders: 12; Contact: 3; 40
// not form responses".
QString CountsSaid(const IntakeCounts& counts, const IntakeTarget& target);

// The by-form part alone: "; Orders: 12; Contact: 3; 40 not form responses"; empty otherwise.
QString FormCountsText(const IntakeCounts& counts);

}  // namespace kestrune
