// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How serious a failure the engine reports is; the windows alone turn it into a message box's
// look, kestrune-cli into its exit status.

namespace kestrune {

enum class Severity {
    Notice,   // the user asked for something that cannot be done as asked
    Warning,  // the user must act (select a response, fix a setting) before it can go on
};

}  // namespace kestrune
