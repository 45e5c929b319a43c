// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace kestrune {

struct Mainmodule;
class Platform;
class Singledisplay;

// Parse on the parse window: the listing replaces its text, the record goes to
// state.Parsed. A blank window calls showOpenDialog instead.
void ParseResponse(Mainmodule& state, Platform& platform, Singledisplay& window,
                   const std::function<void()>& showOpenDialog);

}  // namespace kestrune
