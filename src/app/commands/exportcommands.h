#pragma once
// The parse window's commands on extract files and saved texts.

namespace kestrune {

struct Mainmodule;
class Platform;
class Singledisplay;

// Appends ParsedRecord to the export file of menu item index.
void Export(Mainmodule& state, Singledisplay& window, int index);
// Reverses the field order of ParsedRecord; the caption tells which order it is in.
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
