// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parse window's commands on extract files and saved texts.

#include <QString>

namespace kestrune {

struct Mainmodule;
class Platform;
class Singledisplay;

// Appends the parsed record (state.Parsed) to the export file of menu item index. Nothing is written for an empty
// record; a record parsed from another source than the one shown, or equal to the file's last
// line, is exported only when the user agrees.
void Export(Mainmodule& state, Platform& platform, Singledisplay& window, int index);
// The caption's name for where the record came from: the e-mail file's path, or "Parse Data".
QString RecordSourceCaption(const Mainmodule& state);
// Reverses the field order of the parsed record; the caption tells which order it is in.
void ReverseFieldSequence(Mainmodule& state, Singledisplay& window);
// Deletes the export file of menu item index after the user agrees.
void DeleteExportFile(Mainmodule& state, Platform& platform, Singledisplay& window, int index);
// Saves the window's text to a file chosen in the save dialog, never replacing one.
void SaveAs(Mainmodule& state, Platform& platform, Singledisplay& window);
// Appends the window's text to the file last chosen by Save As.
void Append(Singledisplay& window);
// Enables Save As, Append and Print File Extract by the window's state.
void FileMenuOpening(Singledisplay& window);

}  // namespace kestrune
