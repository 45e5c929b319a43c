// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Progress of a long run on a terminal: one line on standard error, rewritten in place a few times
// a second, saying how many messages were taken and what became of them; removed when the run
// ends. Nothing at all when standard error is no terminal (a log, a pipe, a cron job), nor when
// standard output is that terminal and takes the records, which show the progress themselves.

#include <cstddef>
#include <string>

#include "intake/intake.h"

namespace kestrune::cli {

// The handler to give the intake in place of say: it calls say for each outcome, with the progress
// line taken away first when say will write, and keeps the line up to date. The line goes when the
// last copy of the handler does.
OutcomeHandler WithProgress(OutcomeHandler say, bool recordsToStandardOutput);

// The line itself, for a run that is no intake (reading a large table); it goes with the object.
class TerminalProgress {
public:
    explicit TerminalProgress(bool recordsToStandardOutput);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    bool shown() const { return enabled_; }
    // The line, when it is time for one (a quarter of a second into the run, then every tenth),
    // or at once with force.
    void Show(const std::string& text, bool force = false);
    // Takes the line away, before something else is said on standard error.
    void Clear();

private:
    const bool enabled_;
    const long long start_;
    long long last_ = 0;
    bool visible_ = false;
};

}  // namespace kestrune::cli
