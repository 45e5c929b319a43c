// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many threads are worth starting.

namespace kestrune {

// The cores this process may run on (its affinity mask); at least 1. Cores other programs keep
// busy are not subtracted: the kernel shares the allowed cores among everyone who runs, and a
// count of runnable tasks taken at one instant says little about the next second.
unsigned UsableCores();

}  // namespace kestrune
