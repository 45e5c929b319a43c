// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kestrune {

// Qt warns on standard error at every start where XDG_RUNTIME_DIR is not set (a login without a
// desktop session: ssh, cron, containers), then uses /tmp/runtime-USER. Makes that same folder
// ahead (owner-only, as Qt needs it) and names it in the variable, so that nothing is said. Call
// before Qt starts; a folder that is not the user's own is left for Qt to complain about.
void PrepareRuntimeDir();

}  // namespace kestrune
