// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrune-cli starts without the desktop libraries, so that a batch over thousands of files
// does not wait for them to load. The few commands that need them (the locale's short date, the
// PDF printout) run in kestrune-cli-qt, the same program linked with Qt, which lies beside it.

namespace kestrune::cli {

#ifdef KESTRUNE_CLI_WITH_QT
inline constexpr bool kWithQt = true;
#else
inline constexpr bool kWithQt = false;
#endif

// Runs this command line in kestrune-cli-qt instead; returns only when that cannot start.
int RunInQtTwin(char** argv);

}  // namespace kestrune::cli
