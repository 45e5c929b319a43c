// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT and SIGTERM for a command that runs until interrupted (watch, fetch --watch).

#include <atomic>

namespace kestrune::cli {

struct StopSignals {
    std::atomic<bool> stop{false};  // set once SIGINT or SIGTERM came
    int wakeFd = -1;                // becomes readable at the same moment, for poll()
};

// Blocks SIGINT and SIGTERM on this thread, and so on every thread started after it, and takes
// them on one thread of its own: work stops after the record being written, a wait wakes. Call it
// before any worker starts. Null when the wake-up pipe cannot be made (errno says why).
StopSignals* CatchStopSignals();

}  // namespace kestrune::cli
