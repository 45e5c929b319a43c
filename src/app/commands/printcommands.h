// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two print commands: an extract file chosen in a dialog, and the parse window's text.

namespace kestrune {

struct CommonDialog;
struct Mainmodule;
class Platform;
class Singledisplay;

// The main window's Print File Extract: the file from openDialog, the copies from printDialog.
void PrintFileExtract(Mainmodule& state, Platform& platform, CommonDialog& openDialog, CommonDialog& printDialog);

// Prints the parse window's text, the copies asked for in its print dialog.
void PrintParseText(Platform& platform, Singledisplay& window);

}  // namespace kestrune
